#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "desktop_channel.h"
#include "qt/engine.h"
#include "win32_window.h"

class QObject;

namespace bexel {

// The emblem window: the engine's view (a Qt top-level window, which Qt must own to make it
// per-pixel transparent) with the host's behaviours added by subclassing, the app started in it,
// and the desktop channel's host side on it. Needs Qt 6 for Windows.
class HostWindow : public Win32Window {
  public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

  protected:
    // Creates the view controller (engine and hidden view) and hands over the view's window.
    HWND CreateNativeWindow(const std::wstring& title, const RECT& bounds) override;
    bool OnOpened() override;
    void OnClosing() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    // Qt destroys the view's native window for good only through the view itself.
    bool IsBeingReplaced() override;
    void OnReplacing() override;

  private:
    // Runs the app's plug-in registration: its window-effect, screen-information, tray and
    // window-management facilities attach themselves to the engine there.
    void RegisterNativePlugins(Engine& engine);
    // Qt made a new native window for the view: the host's behaviours and the desktop channel
    // move to it.
    void FollowNativeWindow(HWND window);

    EngineProject project_;
    std::unique_ptr<ViewController> viewController_;
    std::unique_ptr<Win32DesktopChannel> desktop_;
    std::unique_ptr<QObject> nativeWindowWatch_;
};

}  // namespace bexel
