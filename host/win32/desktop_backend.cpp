#include "desktop_backend.h"

#include <commctrl.h>

#include <optional>

#include "autostart.h"
#include "pass_through.h"

namespace bexel {

Win32DesktopBackend::Win32DesktopBackend(HWND window, NotificationStateQuery query)
    : window_(nullptr), query_(query) {
    Attach(window);
}

Win32DesktopBackend::~Win32DesktopBackend() {
    Detach();
}

void Win32DesktopBackend::Attach(HWND window) {
    Detach();
    window_ = window;
    SetWindowSubclass(window_, SubclassProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    SetTimer(window_, kTimerId, kTimerPeriodMs, nullptr);
    UpdatePassThrough();
}

void Win32DesktopBackend::Detach() {
    if (window_ == nullptr) return;
    KillTimer(window_, kTimerId);
    RemoveWindowSubclass(window_, SubclassProcedure, kSubclassId);
    window_ = nullptr;
}

double Win32DesktopBackend::Scale() const {
    return GetDpiForWindow(window_) / 96.0;
}

void Win32DesktopBackend::SetMode(bool settingsMode, double emblemSize) {
    settingsMode_ = settingsMode;
    emblemSize_ = emblemSize;
    UpdatePassThrough();
}

bool Win32DesktopBackend::RestorePosition(double x, double y) {
    if (window_ == nullptr) return false;
    // Coordinates beyond the pixel range have no monitor either.
    const std::optional<RestoreTarget> target = RestoreTargetFor(x, y, Scale());
    if (!target) return false;
    const POINT probe{target->emblemCentre.x, target->emblemCentre.y};
    if (MonitorFromPoint(probe, MONITOR_DEFAULTTONULL) == nullptr) return false;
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
    ticksToShellQuery_ = kShellQueryTicks;
    if (fullscreenChanged_) fullscreenChanged_(FullscreenInFront(query_));
}

void Win32DesktopBackend::Tick() {
    UpdatePassThrough();
    if (!fullscreenChanged_ || --ticksToShellQuery_ > 0) return;
    ticksToShellQuery_ = kShellQueryTicks;
    // The controller passes on changes only.
    fullscreenChanged_(FullscreenInFront(query_));
}

void Win32DesktopBackend::UpdatePassThrough() {
    if (window_ == nullptr) return;
    const LONG_PTR styles = GetWindowLongPtrW(window_, GWL_EXSTYLE);
    PointerState pointer{};
    GetCursorPos(&pointer.client);
    ScreenToClient(window_, &pointer.client);
    pointer.heldWithCapture = GetAsyncKeyState(VK_LBUTTON) < 0 && GetCapture() != nullptr;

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
