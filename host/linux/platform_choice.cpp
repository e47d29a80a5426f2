/*
 * Decides, before the QApplication exists, which Qt platform to start on or why starting cannot
 * succeed, and words what a platform other than xcb lacks. The reachability test is a parameter,
 * with xDisplayReachable as the real probe.
 */
#include "platform_choice.h"

#include <xcb/xcb.h>

#include <cstring>

namespace bexel {

PlatformChoice choosePlatform(const DisplayEnvironment& environment,
                              const std::function<bool(const std::string&)>& reachable) {
    // A platform the user chose gets neither a platform nor a failure, even with no X display.
    if (!environment.chosenPlatform.empty()) return {};
    if (environment.display.empty()) {
        if (!environment.waylandDisplay.empty())
            return {.failure =
                        "this Wayland session has no X display (DISPLAY is not set), and "
                        "the emblem needs one (XWayland) to stay on top"};
        return {.failure = "no X display (DISPLAY is not set)"};
    }
    // Qt would abort with a core dump and several lines where one is enough.
    if (!reachable(environment.display))
        return {.failure = "cannot connect to the X display " + environment.display};
    return {.platform = "xcb"};
}

std::string missingFeatures(std::string_view platformName) {
    if (platformName == "xcb") return {};
    return "bexel: on the Qt platform \"" + std::string(platformName) +
           "\" the emblem cannot stay on top, return to its stored place, stay off the taskbar or "
           "let clicks outside it through; the xcb platform (X11 or XWayland) can";
}

std::string platformArgument(int argc, const char* const* argv) {
    // The bound i + 1 < argc ignores a trailing -platform that has no value; the first match wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    }
    return {};
}

bool xDisplayReachable(const std::string& name) {
    // xcb_connect returns a connection object even when it fails, so the error is read from it and
    // it is still disconnected.
    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}

}  // namespace bexel
