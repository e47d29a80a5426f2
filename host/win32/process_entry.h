#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win32_window.h"

namespace bexel {

// What the process entry needs from the host program it starts.
struct HostProcess {
    // Constructs the host window for the app's entry-point arguments (program name left out,
    // UTF-8). The entry opens it.
    std::function<std::unique_ptr<Win32Window>(std::vector<std::string> arguments)> makeWindow;
    // Runs the message loop until WM_QUIT and returns its exit code. Empty: a plain GetMessageW
    // loop.
    std::function<int()> runMessageLoop;
    // Makes the UI engine pick up output streams that were just redirected. May be empty.
    std::function<void()> resyncEngineStreams;
    // When another copy runs: hands it this start's arguments (its link, or a wish to be seen).
    // May be empty.
    std::function<void(std::vector<std::string> arguments)> handOver;
};

// The first window's title, origin and size (logical pixels); the app sets the real ones.
inline constexpr wchar_t kHostWindowTitle[] = L"bexel";
inline constexpr Win32Window::Point kHostWindowOrigin{10, 10};
inline constexpr Win32Window::Size kHostWindowSize{1280, 720};

// The whole life of the process: single-instance guard, console, COM, the host window and the
// message loop. Returns the exit code: the message loop's (0 for a normal end), 0 when another
// copy runs, 1 when the window (or the engine inside it) cannot be created.
int RunHostProcess(const HostProcess& host);

// Gives the process a new console and points standard output and error at it.
void OpenDebugConsole(const std::function<void()>& resyncEngineStreams);

// GetMessageW until WM_QUIT; returns the WM_QUIT's exit code.
int RunMessageLoop();

}  // namespace bexel
