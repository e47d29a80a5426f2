#pragma once

#include <memory>

#include "core/method_channel.h"
#include "desktop_backend.h"
#include "emblem_square.h"

namespace bexel {

inline constexpr const char* kDesktopChannel = "tarvic.bexel/desktop";

// The host side of the desktop channel: answers the app's calls, each exactly once, and hands the
// platform work to the backend. Calls the app itself with "fullscreen" (a boolean) whenever a
// full-screen window comes in front of the emblem or goes. Opens the channel on construction and
// releases it on destruction; the messenger and the backend must outlive it.
class DesktopController {
  public:
    DesktopController(Messenger& messenger, DesktopBackend& backend);
    ~DesktopController();
    DesktopController(const DesktopController&) = delete;
    DesktopController& operator=(const DesktopController&) = delete;

    void HandleCall(const MethodCall& call, MethodResult result);
    // The backend's word on full-screen windows; the app hears of changes only.
    void FullscreenChanged(bool fullscreen);

    bool settingsMode() const { return settingsMode_; }
    double emblemSize() const { return emblemSize_; }

  private:
    DesktopBackend& backend_;
    bool settingsMode_ = false;
    double emblemSize_ = emblem_square::kDefaultSize;
    bool fullscreen_ = false;
    bool appListens_ = false;  // from the app's first call on
    bool appKnows_ = false;    // what the app was last told; it starts with false
    std::unique_ptr<MethodChannel> channel_;
};

}  // namespace bexel
