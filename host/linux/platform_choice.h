#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace bexel {

// What decides the Qt platform, read before the QApplication exists.
struct DisplayEnvironment {
    std::string chosenPlatform{};  // QT_QPA_PLATFORM or a -platform argument; empty when neither
    std::string display{};         // DISPLAY
    std::string waylandDisplay{};  // WAYLAND_DISPLAY
};

// The platform to run on. The emblem needs X11: on Qt's wayland platform a window can neither keep
// itself on top, place itself, leave the taskbar nor let the pointer through outside the emblem,
// and every mainstream Wayland desktop runs XWayland. So the X display is used whenever there is
// one; a platform the user chose is respected.
struct PlatformChoice {
    std::string platform{};  // to put in QT_QPA_PLATFORM before the QApplication; empty: leave it
    std::string failure{};   // why the program cannot start, as one line; empty when it can
};

// `reachable` tells whether an X display of that name accepts a connection.
PlatformChoice choosePlatform(const DisplayEnvironment& environment,
                              const std::function<bool(const std::string&)>& reachable);

// The emblem's features that Qt platform `platformName` lacks, as one line; empty for xcb.
std::string missingFeatures(std::string_view platformName);

// The -platform (or --platform) argument Qt will take from the command line, if any.
std::string platformArgument(int argc, const char* const* argv);

// Whether a connection to the X display `name` can be opened.
bool xDisplayReachable(const std::string& name);

}  // namespace bexel
