/*
 * Creates plain top-level test windows from a single class, registered on first use, and pumps the
 * thread's message queue for tests. TestWindow installs its own window procedure and stores a
 * pointer to itself in the window's user data, so Procedure can count messages before passing
 * every message to the default procedure. PumpUntil alternates a short wait for input with
 * dispatching, until its condition holds or the deadline passes.
 */
#include "test_window.h"

namespace bexel::test {
namespace {

constexpr wchar_t kClassName[] = L"BexelTestWindow";

void RegisterOnce() {
    // The function-local static runs registration once per process; if it fails, it is not
    // retried.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kClassName;
        return RegisterClassW(&windowClass) != 0;
    }();
    (void)registered;
}

}  // namespace

HWND TestWindow::CreatePlain(const RECT& bounds, DWORD style, HWND parent, void* creationData) {
    RegisterOnce();
    return CreateWindowExW(0, kClassName, L"test", style, bounds.left, bounds.top,
                           bounds.right - bounds.left, bounds.bottom - bounds.top, parent, nullptr,
                           GetModuleHandleW(nullptr), creationData);
}

TestWindow::TestWindow(RECT bounds, bool visible) {
    handle_ = CreatePlain(bounds);
    // Procedure finds this object through the user data, so the pointer is stored before the
    // procedure is swapped in. Messages sent during creation went to DefWindowProcW and are not
    // counted.
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));
    if (visible) {
        ShowWindow(handle_, SW_SHOWNOACTIVATE);
        // Dispatches the messages that showing the window queued, so the window has settled when
        // the constructor returns.
        PumpPending();
    }
}

TestWindow::~TestWindow() {
    if (handle_ != nullptr) DestroyWindow(handle_);
}

POINT TestWindow::ScreenPoint(int clientX, int clientY) const {
    POINT point{clientX, clientY};
    ClientToScreen(handle_, &point);
    return point;
}

LRESULT CALLBACK TestWindow::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
        // Only WM_TIMER with this id, and only GWL_EXSTYLE style changes, are counted; every
        // message then goes on to the default procedure.
        if (message == WM_TIMER && wparam == 0x4245) ++self->passThroughTimerTicks;
        if (message == WM_STYLECHANGED && wparam == static_cast<WPARAM>(GWL_EXSTYLE)) {
            ++self->exStyleChanges;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void PumpPending() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Waits at most 10 ms for input, so done is checked again about every 10 ms even when
        // nothing arrives. A condition that is already true returns at once without pumping.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        PumpPending();
    }
    return true;
}

}  // namespace bexel::test
