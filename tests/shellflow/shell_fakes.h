/*
 * Fakes for the five ports the shell flow drives: window, bridge, tray, sync and scene. Each one
 * writes its outside calls as short texts into a CallLog shared with the other fakes and the
 * memory store, so a test can check which calls happen and in what order across all of them.
 * Public fields let a test choose what a fake reports, such as tray availability, sync status or a
 * failing mode call, and read back what the flow set: bounds, menu, listeners and counters. The
 * bridge's coroutines wait on Gates, so a test can hold a switch in the middle.
 */
#pragma once

#include "gate.h"
#include "memory_store.h"
#include "prefs/preferences.h"
#include "shellflow/shell_ports.h"
#include "tray/tray_icon.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace bexel::testing {

// Whole numbers without a fraction, as the log shows them.
inline std::string num(double value) {
    // std::to_string always prints six decimals. 440.0 becomes "440.000000", then "440." once the
    // zeros are cut, then "440". 12.5 ends as "12.5", 0 as "0" and -20 as "-20".
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

// Every outside call the shell makes, in order, as short texts.
using CallLog = std::vector<std::string>;

class FakeWindow : public ShellWindow {
  public:
    explicit FakeWindow(CallLog& log) : log_(log) {}

    void setListener(WindowListener* l) override { listener = l; }
    WindowBounds bounds() override { return current; }
    void resize(int width, int height) override {
        current.width = width;
        current.height = height;
        log_.push_back("resize " + num(width) + "x" + num(height));
    }
    void moveTo(double left, double top) override {
        current.left = left;
        current.top = top;
        log_.push_back("move " + num(left) + "," + num(top));
    }
    // Centres on an assumed 1920x1080 screen. A 540x710 window lands at 690,185.
    void centre() override {
        current.left = (1920 - current.width) / 2;
        current.top = (1080 - current.height) / 2;
        log_.push_back("centre");
    }
    void hide() override {
        shown = false;
        log_.push_back("hide");
    }
    // Only logs; the fake keeps no close state.
    void setPreventClose(bool prevent) override {
        log_.push_back(prevent ? "prevent close" : "allow close");
    }
    // Only logs; `shown` is left as it is.
    void destroy() override { log_.push_back("destroy window"); }

    WindowListener* listener = nullptr;
    // The starting bounds, which the flow tests expect back as the emblem's place after settings
    // close.
    WindowBounds current{100, 200, 440, 440};
    // Only hide() clears this and only FakeBridge::show sets it, because the window has no show of
    // its own.
    bool shown = true;

  private:
    CallLog& log_;
};

class FakeBridge : public ShellBridge {
  public:
    FakeBridge(CallLog& log, FakeWindow& window) : log_(log), window_(window) {}

    // Logs before waiting on the gate, so a held call is already in the log. With failMode set,
    // the throw comes only once the gate lets the call through.
    QCoro::Task<> mode(bool settings, double size) override {
        log_.push_back(std::string("mode ") + (settings ? "settings " : "emblem ") + num(size));
        co_await gate.pass();
        if (failMode) throw std::runtime_error("mode failed");
    }
    // Waits on both gates in turn, and marks the window shown only after both have passed.
    QCoro::Task<> show(bool focus) override {
        log_.push_back(focus ? "show focused" : "show inactive");
        co_await gate.pass();
        co_await showGate.pass();
        window_.shown = true;
    }

    Gate gate;      // holds both calls
    Gate showGate;  // holds only `show`
    bool failMode = false;

  private:
    CallLog& log_;
    FakeWindow& window_;
};

class FakeTray : public TrayIcon {
  public:
    explicit FakeTray(CallLog& log) : log_(log) {}

    void setListener(TrayListener* l) override { listener = l; }
    // Returns `available`, so false stands for a missing tray. The tooltip and the menu always
    // succeed.
    bool setIcon(std::string_view path) override {
        log_.push_back("tray icon " + std::string(path));
        return available;
    }
    bool setToolTip(std::string_view text) override {
        tooltip = text;
        return true;
    }
    // menuBuilds counts setMenu calls, so a test can prove that no menu was ever built.
    bool setMenu(const std::vector<MenuItem>& items) override {
        menu = items;
        ++menuBuilds;
        return true;
    }
    void popUpMenu() override { log_.push_back("pop up menu"); }
    void destroy() override { log_.push_back("destroy tray"); }

    // The key must be in the menu, because the result of find_if is dereferenced unchecked.
    const MenuItem& item(const std::string& key) const {
        return *std::find_if(menu.begin(), menu.end(), [&](auto& i) { return i.key == key; });
    }

    TrayListener* listener = nullptr;
    bool available = true;
    std::string tooltip;
    std::vector<MenuItem> menu;
    int menuBuilds = 0;

  private:
    CallLog& log_;
};

class FakeSync : public ShellSync {
  public:
    explicit FakeSync(CallLog& log) : log_(log) {}

    std::string status() const override { return statusText; }
    bool joined() const override { return isJoined; }
    int peers() const override { return peerCount; }
    // The pin text is appended only when a pin is given, so a log line without one ends at the
    // group.
    void configure(const std::string& device, const std::string& endpoint, const std::string& group,
                   const std::optional<Pin>& pin) override {
        log_.push_back("configure " + device + " " + endpoint + " " + group +
                       (pin ? " " + pinText(*pin) : std::string()));
    }
    void dispose() override { log_.push_back("dispose sync"); }
    // Completes at once, so a quit that awaits it does not wait.
    QCoro::Task<> left() override {
        log_.push_back("sync left");
        co_return;
    }

    std::string statusText = "Локальное сердце";
    bool isJoined = false;
    int peerCount = 0;

  private:
    CallLog& log_;
};

class FakeScene : public ShellScene {
  public:
    explicit FakeScene(CallLog& log) : log_(log) {}

    void clearBursts() override {
        ++clears;
        log_.push_back("clear bursts");
    }
    void setSettingsOpen(bool open) override {
        log_.push_back(open ? "scene settings" : "scene emblem");
    }
    void setVisible(bool visible) override { log_.push_back(visible ? "visible" : "hidden"); }
    void setQuiet(bool quiet) override { log_.push_back(quiet ? "quiet" : "not quiet"); }
    // Counted, not logged, so rebuilds never disturb the call-order checks.
    void rebuild() override { ++rebuilds; }
    void markQuitting() override { log_.push_back("quitting"); }

    int clears = 0;
    int rebuilds = 0;

  private:
    CallLog& log_;
};

}  // namespace bexel::testing
