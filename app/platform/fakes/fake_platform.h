/*
 * Test doubles for the window manager, the window effect and the screen. The window and effect
 * fakes append one line per call to a shared CallLog, prefixed "window " or "effect ". The window
 * fake also keeps geometry, visibility, the options and preventClose as public fields for tests to
 * read or preset. The screen fake logs nothing and returns whatever its fields hold.
 */
#pragma once

// Stand-ins for the platform facilities: each call is written to a shared log as one line, so a
// test can check what happened and in which order.

#include <QCoreApplication>
#include <QStringList>

#include <string>
#include <vector>

#include "core/messenger.h"
#include "platform/screen_info.h"
#include "platform/window_effect.h"
#include "platform/window_manager.h"

namespace bexel {

using CallLog = std::vector<std::string>;

// A messenger dispatcher that delivers each message later, from the event loop.
inline void deliverFromEventLoop(Messenger::Task task) {
    // Needs a live QCoreApplication; the task runs on the application's thread once the event loop
    // next processes posted events.
    QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
}

class FakeWindowManager final : public WindowManager {
  public:
    explicit FakeWindowManager(CallLog& log) : log_(log) {}

    // Takes the size from the options but keeps the current position.
    void waitUntilReadyToShow(const WindowOptions& o) override {
        options = o;
        geometry.setSize(o.size);
        add("waitUntilReadyToShow");
    }
    void setFrameless() override { add("setFrameless"); }
    void setResizable(bool r) override { add("setResizable " + flag(r)); }
    void setAlwaysOnTop(bool t) override { add("setAlwaysOnTop " + flag(t)); }
    void setHasShadow(bool s) override { add("setHasShadow " + flag(s)); }
    void setPreventClose(bool p) override {
        preventClose = p;
        add("setPreventClose " + flag(p));
    }
    void centre() override {
        // Moves to centredTo whatever the window's size.
        geometry.moveTopLeft(centredTo);
        add("centre");
    }
    QRect bounds() const override { return geometry; }
    QPoint position() const override { return geometry.topLeft(); }
    void setSize(QSize s) override {
        geometry.setSize(s);
        add("setSize " + std::to_string(s.width()) + "x" + std::to_string(s.height()));
    }
    void setPosition(QPoint p) override {
        geometry.moveTopLeft(p);
        add("setPosition " + std::to_string(p.x()) + "," + std::to_string(p.y()));
    }
    void show() override {
        visible = true;
        add("show");
    }
    void showInactive() override {
        visible = true;
        add("showInactive");
    }
    void focus() override { add("focus"); }
    void hide() override {
        visible = false;
        add("hide");
    }
    // Logs the call and always reports that dragging started.
    bool startDragging() override {
        add("startDragging");
        return true;
    }
    void destroy() override { add("destroy"); }

    WindowOptions options;
    // Starts at (10, 10), sized 1280×720.
    QRect geometry{10, 10, 1280, 720};
    QPoint centredTo{740, 320};
    bool visible = false;
    bool preventClose = false;

  private:
    // Renders bools as "true" or "false" in the log lines.
    static std::string flag(bool b) { return b ? "true" : "false"; }
    void add(std::string line) { log_.push_back("window " + line); }
    CallLog& log_;
};

class FakeWindowEffect final : public WindowEffect {
  public:
    explicit FakeWindowEffect(CallLog& log) : log_(log) {}
    void setEffect(WindowEffectKind effect, QColor colour, bool dark) override {
        // The effect is logged as its enum's integer, and the colour as its four 0–255 components;
        // opaque red gives "rgba(255,0,0,255)".
        log_.push_back("effect " + std::to_string(static_cast<int>(effect)) + " rgba(" +
                       std::to_string(colour.red()) + "," + std::to_string(colour.green()) + "," +
                       std::to_string(colour.blue()) + "," + std::to_string(colour.alpha()) +
                       ") dark " + (dark ? "true" : "false"));
    }

  private:
    CallLog& log_;
};

class FakeScreenInfo final : public ScreenInfo {
  public:
    std::optional<QRect> workAreaUnderPointer() const override { return underPointer; }
    QRect primaryWorkArea() const override { return primary; }

    // Empty unless a test sets it, so workAreaUnderPointer returns no value by default.
    std::optional<QRect> underPointer;
    QRect primary{0, 0, 1920, 1080};
};

}  // namespace bexel
