#pragma once

#include <functional>

namespace bexel {

// What the desktop channel needs from the operating system; one implementation per platform
// (X11 in host/linux, Win32 in host/win32) and a fake in the tests.
class DesktopBackend {
  public:
    virtual ~DesktopBackend() = default;

    // Emblem mode (settingsMode false): the window takes the mouse only over the emblem's hit
    // square for `emblemSize` (or while a press that began there is held) and a click does not
    // activate it. Settings mode: an ordinary window. Neither resizes nor moves the window.
    virtual void SetMode(bool settingsMode, double emblemSize) = 0;

    // Moves the window's top-left corner to (x, y) logical pixels, but only when the emblem's
    // centre then lies on a monitor. Returns whether it moved.
    virtual bool RestorePosition(double x, double y) = 0;

    // Whether the launch-at-sign-in entry exists; false also when it cannot be read.
    virtual bool AutoStart() const = 0;

    // Writes (true) or removes (false) the entry; an absent entry removes fine. False on failure.
    virtual bool SetAutoStart(bool enabled) = 0;

    // From now on calls `changed` with whether a full-screen window is in front on the monitor
    // that holds the emblem: once soon with the present answer, then whenever it may have
    // changed. An empty function stops it.
    virtual void FollowFullscreen(std::function<void(bool fullscreen)> changed) = 0;
};

}  // namespace bexel
