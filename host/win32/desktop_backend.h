#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "common/desktop_backend.h"
#include "common/emblem_square.h"
#include "notification_state.h"
#include "pass_through.h"

namespace bexel {

// The desktop channel's Windows side on the emblem window: mouse pass-through by extended
// styles, kept up to date by a timer while the window is shown (every 30 ms with the pointer
// near, every 250 ms with it far); the position restore; the Run-key entry; about once a second
// on the same timer, the shell's word on full-screen windows.
// Lives between the engine view's creation and its destruction, on the window's thread.
// The monitors of the desktop with their DPI scales.
std::vector<MonitorLayout> MonitorLayouts();

class Win32DesktopBackend : public DesktopBackend {
  public:
    static constexpr UINT_PTR kTimerId = 0x4245;         // "BE"
    static constexpr UINT_PTR kSubclassId = 0x42455845;  // "BEXE"
    // The shell is asked on the first tick a second or more after the last question.
    static constexpr ULONGLONG kShellQueryPeriodMs = 1000;

    // Attaches to `window` (not owned).
    explicit Win32DesktopBackend(HWND window,
                                 NotificationStateQuery query = SHQueryUserNotificationState);
    // Detaches.
    ~Win32DesktopBackend() override;
    Win32DesktopBackend(const Win32DesktopBackend&) = delete;
    Win32DesktopBackend& operator=(const Win32DesktopBackend&) = delete;

    // Remembers the mode and emblem size (logical pixels) and updates the styles at once.
    void SetMode(bool settingsMode, double emblemSize) override;
    // Mapped as the UI toolkit maps its logical coordinates: around the corner of the monitor
    // that holds the emblem's centre, by that monitor's DPI.
    bool RestorePosition(double x, double y) override;
    // The HKCU Run value "Bexel".
    bool AutoStart() const override;
    bool SetAutoStart(bool enabled) override;
    // Full screen on the emblem's monitor (FullscreenInFrontOf), followed as the foreground
    // window changes or moves (out-of-context event hooks) and checked again once a second
    // while the window is shown.
    void FollowFullscreen(std::function<void(bool)> changed) override;

    // Installs the subclass procedure on `window`, updates its styles at once and starts the
    // timer if the window is shown.
    // A window that replaced the one before (its owner made a new one) takes the same mode.
    void Attach(HWND window);
    // Stops the timer and removes the subclass procedure; nothing until the next Attach.
    void Detach();

    // Brings the extended styles in line with the mode and the pointer; writes only on change.
    void UpdatePassThrough();
    // One timer tick: the pass-through, the shell's answer when it is due, and the next period.
    void Tick();
    // The timer's period now; 0 while it is stopped (the window hidden or detached).
    UINT TimerPeriodMs() const { return periodMs_; }

    bool settingsMode() const { return settingsMode_; }
    double emblemSize() const { return emblemSize_; }

  private:
    static LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam, UINT_PTR id, DWORD_PTR reference);
    double Scale() const;
    // Tells the app the answer now; the controller passes on changes only.
    void CheckFullscreen();
    static void CALLBACK WindowEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                                     LONG child, DWORD thread, DWORD time);
    void Unhook();
    // Starts, stops or re-times the timer after the window's visibility and the pointer.
    void Schedule();

    HWND window_;
    NotificationStateQuery query_;
    std::function<void(bool)> fullscreenChanged_;
    HWND userWindow_ = nullptr;  // in front when settings mode began
    HWINEVENTHOOK foregroundHook_ = nullptr;
    HWINEVENTHOOK locationHook_ = nullptr;
    ULONGLONG nextShellQuery_ = 0;
    UINT periodMs_ = 0;
    UINT wantedPeriodMs_ = kNearPeriodMs;  // after the pointer at the last update
    bool settingsMode_ = false;
    double emblemSize_ = emblem_square::kDefaultSize;
    bool writingStyles_ = false;
};

}  // namespace bexel
