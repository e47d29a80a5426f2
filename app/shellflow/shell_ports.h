#pragma once

#include "protocol/model/pin.h"

#include <qcoro/qcorotask.h>
#include <optional>

#include <string>

namespace bexel {

// Window sizes of the two modes, in logical pixels.
inline constexpr int kEmblemWindowSide = 440;
inline constexpr int kSettingsWindowWidth = 540;
inline constexpr int kSettingsWindowHeight = 710;

struct WindowBounds {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    bool operator==(const WindowBounds&) const = default;
};

// Told about the events of the window manager that the shell handles; all others are ignored.
class WindowListener {
  public:
    virtual ~WindowListener() = default;

    // The system asked to close the window; close prevention kept it open.
    virtual void closeRequested() = 0;
    // A move of the window has ended.
    virtual void windowMoved() = 0;
};

// The window-management calls the shell makes. They act at once; a failure throws.
class ShellWindow {
  public:
    virtual ~ShellWindow() = default;

    // One listener at a time; nullptr removes it.
    virtual void setListener(WindowListener* listener) = 0;

    virtual WindowBounds bounds() = 0;
    virtual void resize(int width, int height) = 0;
    virtual void moveTo(double left, double top) = 0;
    // Middle of the work area of the display that holds the mouse pointer.
    virtual void centre() = 0;
    virtual void hide() = 0;
    virtual void setPreventClose(bool prevent) = 0;
    virtual void destroy() = 0;
};

// The desktop channel calls of the shell (the host answers asynchronously); a failure throws.
class ShellBridge {
  public:
    virtual ~ShellBridge() = default;

    virtual QCoro::Task<> mode(bool settings, double size) = 0;
    // Shows the window, activated and focused only when `focus` is set.
    virtual QCoro::Task<> show(bool focus) = 0;
};

// The relay client as the shell sees it.
class ShellSync {
  public:
    virtual ~ShellSync() = default;

    virtual std::string status() const = 0;
    virtual bool joined() const = 0;
    virtual int peers() const = 0;
    virtual void configure(const std::string& device, const std::string& endpoint,
                           const std::string& group, const std::optional<Pin>& pin) = 0;
    virtual void dispose() = 0;
    // After `dispose`: done once the connection has left (its close frame written, the relay's
    // close awaited), within a few seconds.
    virtual QCoro::Task<> left() = 0;
};

// The main state's part in the shell's state updates.
class ShellScene {
  public:
    virtual ~ShellScene() = default;

    virtual void clearBursts() = 0;
    // The window shows the settings screen while open, the scene otherwise.
    virtual void setSettingsOpen(bool open) = 0;
    // Whether the emblem window is shown; a hidden one plays no beats.
    virtual void setVisible(bool visible) = 0;
    // Whether the emblem has stepped aside for a full-screen window: its beats wait meanwhile.
    virtual void setQuiet(bool quiet) = 0;
    // The preferences changed (pause, lock): repaint from them.
    virtual void rebuild() = 0;
    // Quit has begun; the state's own end then leaves the sync client alone.
    virtual void markQuitting() = 0;
};

}  // namespace bexel
