#include "shellflow/shell_flow.h"

#include <qcoro/qcorosignal.h>
#include <QPointer>

#include <chrono>

namespace bexel {
namespace {

using namespace std::chrono_literals;

constexpr auto kMoveSaveDelay = 300ms;

// Clears `switching` when a switch ends, also when one of its steps fails, unless the flow is gone.
// Whoever waits for the end hears of it from the event loop, outside the ending switch.
class SwitchGuard {
  public:
    SwitchGuard(QPointer<ShellFlow> flow, bool& switching) : flow_(flow), switching_(switching) {
        switching_ = true;
    }
    ~SwitchGuard() {
        if (!flow_) return;
        switching_ = false;
        QMetaObject::invokeMethod(flow_, &ShellFlow::switchEnded, Qt::QueuedConnection);
    }
    SwitchGuard(const SwitchGuard&) = delete;
    SwitchGuard& operator=(const SwitchGuard&) = delete;

  private:
    QPointer<ShellFlow> flow_;
    bool& switching_;
};

QCoro::Task<> runDropping(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

}  // namespace

ShellFlow::ShellFlow(ShellParts parts, QObject* parent) : QObject(parent), parts_(parts) {}

ShellFlow::~ShellFlow() {
    detach();
}

void ShellFlow::attach() {
    parts_.tray.setListener(this);
    parts_.window.setListener(this);
    // Start-up has placed the window: centred, or at the stored position.
    const WindowBounds bounds = parts_.window.bounds();
    knownPosition_ = Position{bounds.left, bounds.top};
}

void ShellFlow::detach() {
    cancelMoveTimer();
    parts_.tray.setListener(nullptr);
    parts_.window.setListener(nullptr);
}

void ShellFlow::setupTray() {
    trayShown_ =
        parts_.tray.setIcon(kTrayIconAsset) && parts_.tray.setToolTip(trayText(kTrayTooltip));
    if (!trayShown_ || !menu()) {
        trayShown_ = false;
        trayError_ = trayText(kTrayError);  // the settings screen shows it while it holds
    } else {
        trayError_.reset();
    }
}

void ShellFlow::trayAvailabilityChanged(bool available) {
    if (quitting_) return;  // the icon is gone for good
    if (available) {
        setupTray();
    } else {
        trayShown_ = false;
        trayError_ = trayText(kTrayError);
    }
    emit trayChanged();
}

bool ShellFlow::menu() {
    if (!trayShown_) return false;
    return parts_.tray.setMenu(trayMenu({.visible = visible_,
                                         .paused = parts_.prefs.paused,
                                         .locked = parts_.prefs.locked,
                                         .status = parts_.sync.status(),
                                         .joined = parts_.sync.joined(),
                                         .peers = parts_.sync.peers()}));
}

void ShellFlow::trayPressed() {
    parts_.tray.popUpMenu();
}

void ShellFlow::menuItemChosen(const std::string& key) {
    if (key == "sync" || key == "settings") {
        startDetached(openSettings());
    } else if (key == "visible") {
        startDetached(toggleVisibility());
    } else if (key == "pause") {
        parts_.prefs.paused = !parts_.prefs.paused;
        parts_.scene.clearBursts();
        parts_.scene.rebuild();
        parts_.prefs.save();  // a failure here is not reported
        menu();
    } else if (key == "lock") {
        parts_.prefs.locked = !parts_.prefs.locked;
        parts_.scene.rebuild();
        parts_.prefs.save();
        menu();
    } else if (key == "quit") {
        startDetached(quit());
    }
}

QCoro::Task<> ShellFlow::toggleVisibility() {
    QPointer<ShellFlow> self(this);
    if (settingsOpen_) {
        co_await closeSettings();
        if (!self) co_return;
    }
    visible_ = !visible_;
    parts_.scene.setVisible(visible_);
    if (visible_) {
        // Shown by the user's choice, which the tray reflects, yet still out of a full-screen
        // window's way until it goes.
        if (!quiet_) co_await parts_.bridge.show(false);
        if (!self) co_return;
    } else {
        parts_.window.hide();
    }
    parts_.scene.clearBursts();
    menu();
}

QCoro::Task<> ShellFlow::openSettings() {
    if (switching_) co_return;
    QPointer<ShellFlow> self(this);
    if (settingsOpen_) {
        co_await parts_.bridge.show(true);  // only brings the open settings to the front
        co_return;
    }
    // A drag that ended a moment ago is the user's, though its wait is not over: the switch
    // moves the window and would leave it where the app puts it back.
    if (takePendingMove()) parts_.prefs.save();
    SwitchGuard guard(self, switching_);
    emblemBounds_ = parts_.window.bounds();
    co_await parts_.bridge.mode(true, parts_.prefs.size);
    if (!self) co_return;
    parts_.window.resize(kSettingsWindowWidth, kSettingsWindowHeight);
    parts_.window.centre();
    settingsOpen_ = true;
    parts_.scene.clearBursts();
    parts_.scene.setSettingsOpen(true);
    co_await parts_.bridge.show(true);
}

QCoro::Task<> ShellFlow::closeSettings() {
    if (switching_ || !settingsOpen_) co_return;
    QPointer<ShellFlow> self(this);
    SwitchGuard guard(self, switching_);
    settingsOpen_ = false;
    parts_.scene.setSettingsOpen(false);
    parts_.window.resize(kEmblemWindowSide, kEmblemWindowSide);
    if (emblemBounds_) {
        parts_.window.moveTo(emblemBounds_->left, emblemBounds_->top);
        knownPosition_ = Position{emblemBounds_->left, emblemBounds_->top};
    }
    // The size in force now, which the settings screen may just have changed.
    co_await parts_.bridge.mode(false, parts_.prefs.size);
    if (!self) co_return;
    // The settings screen was never quiet; the emblem is, when the window in front still asks
    // for it (and the switch for it may just have changed).
    if (updateQuiet()) parts_.scene.setQuiet(quiet_);
    if (!visible_ || quiet_) parts_.window.hide();
    menu();
}

QCoro::Task<> ShellFlow::fullscreenChanged(bool fullscreen) {
    fullscreen_ = fullscreen;
    // The settings screen stays; closing it takes up the state due then.
    if (settingsOpen_ || switching_ || quitting_ || !updateQuiet()) co_return;
    if (quiet_) {
        parts_.scene.setQuiet(true);
        if (visible_) parts_.window.hide();
        co_return;
    }
    if (visible_) {  // one hidden by the user stays hidden
        QPointer<ShellFlow> self(this);
        co_await parts_.bridge.show(false);
        if (!self) co_return;
    }
    // Back in its place: the beat held meanwhile plays where it can be seen.
    parts_.scene.setQuiet(false);
}

bool ShellFlow::updateQuiet() {
    const bool quiet = fullscreen_ && parts_.prefs.quietFullscreen;
    if (quiet == quiet_) return false;
    quiet_ = quiet;
    return true;
}

QCoro::Task<bool> ShellFlow::settingsSaved() {
    QPointer<ShellFlow> self(this);
    if (!parts_.prefs.save()) co_return false;
    parts_.sync.configure(parts_.prefs.device, parts_.prefs.endpoint, parts_.prefs.group,
                          parts_.prefs.pin);
    try {
        // The screen can be saved while its window is still being brought up: that switch ends
        // first, since closing does nothing while one is under way.
        while (switching_) {
            co_await qCoro(this, &ShellFlow::switchEnded);
            if (!self) co_return false;
        }
        co_await closeSettings();
    } catch (...) {
        co_return false;
    }
    co_return self && !settingsOpen_;
}

void ShellFlow::windowMoved() {
    if (settingsOpen_ || switching_) return;  // the settings window's place is never stored
    moveTimer_ = parts_.timers.callAfter(kMoveSaveDelay, [this] {
        moveTimer_.reset();
        if (takePosition()) parts_.prefs.save();
    });
}

bool ShellFlow::takePendingMove() {
    if (!moveTimer_) return false;
    moveTimer_.reset();
    return takePosition();
}

bool ShellFlow::takePosition() {
    if (settingsOpen_ || switching_) return false;
    // The window system reports the app's own moves too, some of them late, after the switch
    // that made them: a window that ends where the app put it was not moved by the user.
    const WindowBounds bounds = parts_.window.bounds();
    const Position position{bounds.left, bounds.top};
    if (position == knownPosition_) return false;
    knownPosition_ = position;
    parts_.prefs.x = bounds.left;
    parts_.prefs.y = bounds.top;
    return true;
}

void ShellFlow::closeRequested() {
    if (quitting_) return;
    startDetached(settingsOpen_ ? closeSettings() : toggleVisibility());
}

QCoro::Task<> ShellFlow::quit() {
    if (quitting_) co_return;  // a second quit would end the window and tray twice
    quitting_ = true;
    parts_.scene.markQuitting();
    takePendingMove();  // a drag that ended a moment ago is stored with the rest
    // Quitting goes on when storing fails: the user asked to leave, and every change was already
    // stored when it was made.
    parts_.prefs.save();
    parts_.sync.dispose();
    parts_.tray.destroy();
    trayShown_ = false;
    parts_.window.setPreventClose(false);
    // The end of the window ends the program: the relay gets our close frame first.
    co_await parts_.sync.left();
    parts_.window.destroy();
}

void ShellFlow::startDetached(QCoro::Task<> task) {
    runDropping(std::move(task));
}

}  // namespace bexel
