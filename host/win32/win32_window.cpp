/*
 * Manages a top-level window that a derived class's CreateNativeWindow makes. It installs a window
 * subclass whose reference data is this object, so every message reaches the virtual HandleMessage
 * first and goes on to the owner's procedure through PassOn. Open converts logical coordinates
 * with the monitor's DPI, then creates, adopts and themes the window before calling OnOpened.
 * handle_ is cleared before each destruction, so a later teardown finds nothing left to destroy.
 */
#include "win32_window.h"

#include <commctrl.h>
#include <dwmapi.h>
#include <shellscalingapi.h>

namespace bexel {
namespace {

// Set and removed with the same id and procedure; together they name this subclass on the window.
constexpr UINT_PTR kWindowSubclassId = 1;
constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

}  // namespace

// Only a REG_DWORD is read, so a missing value or one of another type gives nothing. Any nonzero
// value means light, so only 0 reads as dark.
std::optional<bool> ReadDarkAppTheme() {
    DWORD light = 0;
    DWORD size = sizeof(light);
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                     nullptr, &light, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return light == 0;
}

Win32Window::~Win32Window() {
    // Not Teardown: in a base destructor OnClosing would reach only this class's empty version.
    // Removing the subclass first also keeps the destruction's messages away from HandleMessage.
    DestroyNativeWindow();
}

bool Win32Window::Open(const std::wstring& title, Point origin, Size size) {
    Teardown();

    HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    // For example, 144 DPI gives scale 1.5, so origin (100, 50) and size 800 x 600 become the
    // bounds {150, 75, 1350, 975}.
    const double scale = MonitorDpi(monitor) / 96.0;
    const int left = static_cast<int>(origin.x * scale);
    const int top = static_cast<int>(origin.y * scale);
    const RECT bounds{left, top, left + static_cast<int>(size.width * scale),
                      top + static_cast<int>(size.height * scale)};
    HWND window = CreateNativeWindow(title, bounds);
    if (window == nullptr) return false;
    if (!AdoptWindow(window)) {
        // The window was never subclassed, so its destruction reaches no HandleMessage.
        DestroyWindow(window);
        return false;
    }
    return OnOpened();
}

bool Win32Window::AdoptWindow(HWND window) {
    // The reference data carries this object, and SubclassProcedure casts it back for every
    // message. On failure handle_ keeps its previous value.
    if (!SetWindowSubclass(window, SubclassProcedure, kWindowSubclassId,
                           reinterpret_cast<DWORD_PTR>(this))) {
        return false;
    }
    handle_ = window;
    ApplyTitleBarTheme(window);
    return true;
}

bool Win32Window::ShowInactive() {
    return ShowWindow(handle_, SW_SHOWNOACTIVATE) != 0;
}

void Win32Window::Teardown() {
    OnClosing();
    if (handle_ != nullptr) {
        // Cleared first: the WM_DESTROY that follows finds the window already gone.
        HWND window = handle_;
        handle_ = nullptr;
        DestroyWindow(window);
    }
}

void Win32Window::DestroyNativeWindow() {
    if (handle_ == nullptr) return;
    HWND window = handle_;
    handle_ = nullptr;
    // Removed before DestroyWindow, so WM_DESTROY never reaches HandleMessage and no teardown or
    // quit runs.
    RemoveWindowSubclass(window, SubclassProcedure, kWindowSubclassId);
    DestroyWindow(window);
}

void Win32Window::AttachContent(HWND child) {
    childContent_ = child;
    SetParent(child, handle_);
    // Sized to the whole client area at once; later resizes follow in WM_SIZE.
    const RECT client = ClientRect();
    MoveWindow(child, client.left, client.top, client.right - client.left,
               client.bottom - client.top, TRUE);
    SetFocus(child);
}

RECT Win32Window::ClientRect() const {
    RECT client{};
    GetClientRect(handle_, &client);
    return client;
}

void Win32Window::ApplyTitleBarTheme(HWND window) {
    if (const std::optional<bool> dark = ReadDarkAppTheme()) SetTitleBarDark(window, *dark);
}

UINT Win32Window::MonitorDpi(HMONITOR monitor) {
    UINT dpiX = 96;
    UINT dpiY = 96;
    // Only the horizontal DPI is used, and a failed query counts as 96, which is scale 1.
    if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK) return 96;
    return dpiX;
}

void Win32Window::SetTitleBarDark(HWND window, bool dark) {
    const BOOL value = dark ? TRUE : FALSE;
    // The result is not checked, so no error reaches the caller.
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof(value));
}

LRESULT Win32Window::PassOn(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefSubclassProc(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            // Cleared before Teardown, so that call does not destroy the window that is already
            // being destroyed.
            handle_ = nullptr;
            if (IsBeingReplaced()) {
                // The subclass goes at WM_NCDESTROY; the new window is adopted when it comes.
                OnReplacing();
                break;
            }
            Teardown();
            if (quitWhenDestroyed_) PostQuitMessage(0);
            break;
        case WM_DPICHANGED:
            // The owner alone answers: it sizes the window for the new DPI itself, and skips the
            // suggested rectangle when its own move caused the change. Setting that rectangle
            // here as well would scale the window twice.
            break;
        case WM_SIZE:
            if (childContent_ != nullptr) {
                const RECT client = ClientRect();
                MoveWindow(childContent_, client.left, client.top, client.right - client.left,
                           client.bottom - client.top, TRUE);
                // Answered here, so the owner's procedure does not see this WM_SIZE.
                return 0;
            }
            break;
        case WM_ACTIVATE:
            // Without child content the owner places the focus itself.
            if (childContent_ != nullptr) {
                SetFocus(childContent_);
                return 0;
            }
            break;
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            // The theme is applied on the colour change, and the message is still passed on below.
            ApplyTitleBarTheme(window);
            break;
        default:
            break;
    }
    return PassOn(window, message, wparam, lparam);
}

LRESULT CALLBACK Win32Window::SubclassProcedure(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam, UINT_PTR id, DWORD_PTR reference) {
    if (message == WM_NCDESTROY) {
        // WM_NCDESTROY is the window's last message, so the subclass is removed here without
        // touching the object. This also holds for a window that is being replaced.
        RemoveWindowSubclass(window, SubclassProcedure, id);
        return DefSubclassProc(window, message, wparam, lparam);
    }
    auto* self = reinterpret_cast<Win32Window*>(reference);
    return self->HandleMessage(window, message, wparam, lparam);
}

}  // namespace bexel
