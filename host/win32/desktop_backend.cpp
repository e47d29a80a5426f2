#include "desktop_backend.h"

#include <commctrl.h>
#include <shellscalingapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "autostart.h"
#include "pass_through.h"

namespace bexel {

namespace {

// The backends that follow full-screen windows, for the event hooks' callback, which gets no
// context of its own. All on the one UI thread.
std::vector<Win32DesktopBackend*>& Hooked() {
    static std::vector<Win32DesktopBackend*> backends;
    return backends;
}

// Adds or removes the window's taskbar button; nothing where the shell has no taskbar list.
void ShowOnTaskbar(HWND window, bool shown) {
    ITaskbarList* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&list)))) {
        return;
    }
    if (SUCCEEDED(list->HrInit())) {
        if (shown) {
            list->AddTab(window);
        } else {
            list->DeleteTab(window);
        }
    }
    list->Release();
}

}  // namespace

std::vector<MonitorLayout> MonitorLayouts() {
    std::vector<MonitorLayout> monitors;
    const auto add = [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (!GetMonitorInfoW(monitor, &info)) return TRUE;
        UINT dpiX = 96;
        UINT dpiY = 96;
        if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK) dpiX = 96;
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<MonitorLayout>*>(data)->push_back(
            {{r.left, r.top, r.right - r.left, r.bottom - r.top}, dpiX / 96.0});
        return TRUE;
    };
    EnumDisplayMonitors(nullptr, nullptr, add, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

Win32DesktopBackend::Win32DesktopBackend(HWND window, NotificationStateQuery query)
    : window_(nullptr), query_(query) {
    Attach(window);
}

Win32DesktopBackend::~Win32DesktopBackend() {
    Unhook();
    Detach();
}

void Win32DesktopBackend::Attach(HWND window) {
    Detach();
    window_ = window;
    SetWindowSubclass(window_, SubclassProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    UpdatePassThrough();
    Schedule();
}

void Win32DesktopBackend::Detach() {
    if (window_ == nullptr) return;
    KillTimer(window_, kTimerId);
    periodMs_ = 0;
    RemoveWindowSubclass(window_, SubclassProcedure, kSubclassId);
    window_ = nullptr;
}

void Win32DesktopBackend::Schedule() {
    // A hidden window takes no input; polling it would only cost (most of the idle cost).
    const UINT wanted = window_ != nullptr && IsWindowVisible(window_) ? wantedPeriodMs_ : 0;
    if (wanted == periodMs_) return;
    periodMs_ = wanted;
    if (wanted == 0) {
        KillTimer(window_, kTimerId);
    } else {
        SetTimer(window_, kTimerId, wanted, nullptr);
    }
}

double Win32DesktopBackend::Scale() const {
    return GetDpiForWindow(window_) / 96.0;
}

void Win32DesktopBackend::SetMode(bool settingsMode, double emblemSize) {
    const bool switched = settingsMode != settingsMode_;
    settingsMode_ = settingsMode;
    emblemSize_ = emblemSize;
    if (!switched || window_ == nullptr) {
        UpdatePassThrough();
        return;
    }
    // Settings mode is an ordinary window: a taskbar button, an Alt-Tab entry, not above the
    // chat the user copies a code from. The taskbar does not notice a change of WS_EX_TOOLWINDOW
    // on a shown window, so it is told.
    if (settingsMode) {
        const HWND front = GetForegroundWindow();
        if (front != window_) userWindow_ = front;
    }
    UpdatePassThrough();
    SetWindowPos(window_, settingsMode ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowOnTaskbar(window_, settingsMode);
    // Back to the emblem: the window the user had in front gets the keyboard focus back.
    if (!settingsMode && GetForegroundWindow() == window_ && userWindow_ != nullptr &&
        IsWindow(userWindow_) && IsWindowVisible(userWindow_)) {
        SetForegroundWindow(userWindow_);
    }
    if (!settingsMode) userWindow_ = nullptr;
}

bool Win32DesktopBackend::RestorePosition(double x, double y) {
    if (window_ == nullptr) return false;
    // The position was stored in the UI toolkit's logical coordinates, which it maps around each
    // monitor's own corner; it goes back through the same mapping.
    const std::optional<RestoreTarget> target = RestoreTargetOn(x, y, MonitorLayouts());
    if (!target) return false;
    SetWindowPos(window_, nullptr, target->corner.x, target->corner.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

bool Win32DesktopBackend::AutoStart() const {
    return ReadAutoStart();
}

bool Win32DesktopBackend::SetAutoStart(bool enabled) {
    return WriteAutoStart(enabled);
}

void Win32DesktopBackend::FollowFullscreen(std::function<void(bool)> changed) {
    fullscreenChanged_ = std::move(changed);
    nextShellQuery_ = GetTickCount64() + kShellQueryPeriodMs;
    Unhook();
    if (!fullscreenChanged_) return;
    // Out of context: the events come through this thread's message loop.
    foregroundHook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                      &WindowEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
    locationHook_ = SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE,
                                    nullptr, &WindowEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
    Hooked().push_back(this);
    CheckFullscreen();
}

void Win32DesktopBackend::Unhook() {
    if (foregroundHook_ != nullptr) UnhookWinEvent(foregroundHook_);
    if (locationHook_ != nullptr) UnhookWinEvent(locationHook_);
    foregroundHook_ = nullptr;
    locationHook_ = nullptr;
    std::erase(Hooked(), this);
}

void Win32DesktopBackend::CheckFullscreen() {
    if (!fullscreenChanged_ || window_ == nullptr) return;
    RECT bounds{};
    GetWindowRect(window_, &bounds);
    const double scale = Scale();
    const POINT centre{bounds.left + static_cast<LONG>(emblem_square::kCentreX * scale),
                       bounds.top + static_cast<LONG>(emblem_square::kCentreY * scale)};
    fullscreenChanged_(FullscreenInFrontOf(window_, centre, query_));
}

void CALLBACK Win32DesktopBackend::WindowEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object,
                                               LONG child, DWORD, DWORD) {
    if (object != OBJID_WINDOW || child != CHILDID_SELF) return;
    // Copied: a check may end a backend's following.
    const std::vector<Win32DesktopBackend*> backends = Hooked();
    for (Win32DesktopBackend* backend : backends) {
        if (std::find(Hooked().begin(), Hooked().end(), backend) == Hooked().end()) continue;
        // Moves matter of the window in front and of the emblem's own window.
        if (event == EVENT_OBJECT_LOCATIONCHANGE && window != GetForegroundWindow() &&
            window != backend->window_) {
            continue;
        }
        backend->CheckFullscreen();
    }
}

void Win32DesktopBackend::Tick() {
    UpdatePassThrough();
    const ULONGLONG now = GetTickCount64();
    if (fullscreenChanged_ && now >= nextShellQuery_) {
        nextShellQuery_ = now + kShellQueryPeriodMs;
        CheckFullscreen();
    }
    Schedule();
}

void Win32DesktopBackend::UpdatePassThrough() {
    if (window_ == nullptr) return;
    const LONG_PTR styles = GetWindowLongPtrW(window_, GWL_EXSTYLE);
    PointerState pointer{};
    GetCursorPos(&pointer.client);
    ScreenToClient(window_, &pointer.client);
    pointer.heldWithCapture = GetAsyncKeyState(VK_LBUTTON) < 0 && GetCapture() != nullptr;

    const RECT client = [this] {
        RECT r{};
        GetClientRect(window_, &r);
        return r;
    }();
    wantedPeriodMs_ = PassThroughPeriodMs(pointer.client, {client.right, client.bottom}, Scale());
    const LONG_PTR wanted = PassThroughStyles(styles, settingsMode_, emblemSize_, Scale(), pointer);
    if (wanted == styles) return;
    writingStyles_ = true;
    SetWindowLongPtrW(window_, GWL_EXSTYLE, wanted);
    writingStyles_ = false;
}

LRESULT CALLBACK Win32DesktopBackend::SubclassProcedure(HWND window, UINT message, WPARAM wparam,
                                                        LPARAM lparam, UINT_PTR,
                                                        DWORD_PTR reference) {
    auto* self = reinterpret_cast<Win32DesktopBackend*>(reference);
    switch (message) {
        case WM_TIMER:
            if (wparam == kTimerId) {
                self->Tick();
                return 0;
            }
            break;
        case WM_WINDOWPOSCHANGED: {
            const auto* position = reinterpret_cast<const WINDOWPOS*>(lparam);
            if (position->flags & SWP_SHOWWINDOW) self->UpdatePassThrough();
            if (position->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) self->Schedule();
            break;
        }
        case WM_MOUSEACTIVATE:
            if (!self->settingsMode_) return MA_NOACTIVATE;
            break;
        case WM_STYLECHANGING:
            // The UI toolkit rewrites the whole extended style when its window flags change;
            // the pass-through bits are ours and survive that.
            if (wparam == static_cast<WPARAM>(GWL_EXSTYLE) && !self->writingStyles_) {
                auto* change = reinterpret_cast<STYLESTRUCT*>(lparam);
                change->styleNew = (change->styleNew & ~kPassThroughStyles) |
                                   (change->styleOld & kPassThroughStyles);
            }
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace bexel
