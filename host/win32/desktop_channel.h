#pragma once

#include <windows.h>

#include "common/desktop_controller.h"
#include "desktop_backend.h"

namespace bexel {

// The host side of the desktop channel on Windows: the portable controller answering the app's
// calls, over the Win32 backend on the emblem window. Created once the engine's view is in place
// and destroyed before the engine: the channel is released first, then the timer and the
// subclass procedure.
class Win32DesktopChannel {
  public:
    Win32DesktopChannel(HWND window, Messenger& messenger)
        : backend_(window), controller_(messenger, backend_) {}

    Win32DesktopBackend& backend() { return backend_; }
    DesktopController& controller() { return controller_; }

  private:
    Win32DesktopBackend backend_;
    DesktopController controller_;
};

}  // namespace bexel
