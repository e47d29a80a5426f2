#pragma once

#include <windows.h>

#include <functional>

#include "common/desktop_backend.h"
#include "common/emblem_square.h"
#include "notification_state.h"

namespace bexel {

// The desktop channel's Windows side on the emblem window: mouse pass-through by extended
// styles, kept up to date by a 30 ms timer; the position restore; the Run-key entry; about once a
// second on the same timer, the shell's word on full-screen windows.
// Lives between the engine view's creation and its destruction, on the window's thread.
class Win32DesktopBackend : public DesktopBackend {
  public:
    static constexpr UINT_PTR kTimerId = 0x4245;  // "BE"
    static constexpr UINT kTimerPeriodMs = 30;
    static constexpr UINT_PTR kSubclassId = 0x42455845;  // "BEXE"
    // The shell is asked on every 33rd tick: about once a second.
    static constexpr int kShellQueryTicks = 1000 / kTimerPeriodMs;

    // Attaches to `window` (not owned).
    explicit Win32DesktopBackend(HWND window,
                                 NotificationStateQuery query = SHQueryUserNotificationState);
    // Detaches.
    ~Win32DesktopBackend() override;
    Win32DesktopBackend(const Win32DesktopBackend&) = delete;
    Win32DesktopBackend& operator=(const Win32DesktopBackend&) = delete;

    // Remembers the mode and emblem size (logical pixels) and updates the styles at once.
    void SetMode(bool settingsMode, double emblemSize) override;
    // Scaled by the DPI of the monitor the window is on now, not of the target's.
    bool RestorePosition(double x, double y) override;
    // The HKCU Run value "Bexel".
    bool AutoStart() const override;
    bool SetAutoStart(bool enabled) override;
    // The shell knows of full-screen windows on the whole session, not per monitor.
    void FollowFullscreen(std::function<void(bool)> changed) override;

    // Installs the subclass procedure and the timer on `window` and updates its styles at once.
    // A window that replaced the one before (its owner made a new one) takes the same mode.
    void Attach(HWND window);
    // Stops the timer and removes the subclass procedure; nothing until the next Attach.
    void Detach();

    // Brings the extended styles in line with the mode and the pointer; writes only on change.
    void UpdatePassThrough();
    // One timer tick: the pass-through, and every kShellQueryTicks the shell's answer.
    void Tick();

    bool settingsMode() const { return settingsMode_; }
    double emblemSize() const { return emblemSize_; }

  private:
    static LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam, UINT_PTR id, DWORD_PTR reference);
    double Scale() const;

    HWND window_;
    NotificationStateQuery query_;
    std::function<void(bool)> fullscreenChanged_;
    int ticksToShellQuery_ = kShellQueryTicks;
    bool settingsMode_ = false;
    double emblemSize_ = emblem_square::kDefaultSize;
    bool writingStyles_ = false;
};

}  // namespace bexel
