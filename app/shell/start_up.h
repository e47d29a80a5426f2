#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

#include "core/method_channel.h"
#include "platform/platform_bridge.h"
#include "platform/window_effect.h"
#include "platform/window_manager.h"
#include "prefs/preferences.h"

namespace bexel {

// The window of emblem mode, in logical pixels.
inline constexpr int kEmblemWindowSize = 440;

struct StartUpParts {
    WindowManager& windows;
    WindowEffect& effect;
    PlatformBridge& bridge;
    MethodChannel& desktop;                      // for the direct "restorePosition" call
    PreferenceStore* store;                      // nullptr when its registration failed
    std::function<void(Preferences)> mountRoot;  // hands the root component to the toolkit
};

// Start-up after the facilities exist: makes the hidden window the transparent, frameless,
// always-on-top emblem window, loads the preferences, switches the host to emblem mode, restores
// the stored position, shows the window without taking the focus, then mounts the root with the
// loaded record. Each step waits for the one before; a failing step ends start-up there (thrown).
QCoro::Task<> startUp(StartUpParts parts);

}  // namespace bexel
