/*
 * Wires the shell flow and the settings screen to the real window manager, desktop bridge, group
 * link and main state. One Adapters object implements all six small interfaces and forwards each
 * call either to the shell's parts or, for sync and scene calls, to the attached state, so
 * attachState must come before any such call. The shell owns the tray, the flow and an
 * application-wide quit filter; registerListeners and removeListeners attach and detach the flow,
 * install and remove that filter, and connect or disconnect the fullscreen notice. The settings
 * screen is built when settings open and deleted later when they close; an invite that arrives
 * while it is closed waits for the next opening.
 */
#include "shellflow/desktop_shell.h"

#include "state/sync_link.h"
#include "sync/sync_client.h"
#include "sync/sync_clock.h"

#include <qcoro/qcorosignal.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cmath>
#include <utility>

namespace bexel {

// The small interfaces of the shell flow and the settings screen, over the real parts.
class DesktopShell::Adapters : public ShellWindow,
                               public ShellBridge,
                               public ShellSync,
                               public ShellScene,
                               public SyncStatus,
                               public AutoStartControl {
  public:
    explicit Adapters(DesktopShell& shell) : shell_(shell) {}

    // Window manager.
    void setListener(WindowListener* listener) override {
        // Both old connections are dropped first, so a second call replaces the listener instead
        // of adding one; a null listener leaves none.
        QObject::disconnect(closeConnection_);
        QObject::disconnect(moveConnection_);
        if (!listener) return;
        // The shell is the context object, so these connections end with the shell even if
        // setListener is never called again.
        closeConnection_ = QObject::connect(&windows(), &WindowManager::closeRequested, &shell_,
                                            [listener] { listener->closeRequested(); });
        moveConnection_ = QObject::connect(&windows(), &WindowManager::moved, &shell_,
                                           [listener] { listener->windowMoved(); });
    }
    WindowBounds bounds() override {
        const QRect r = windows().bounds();
        return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
    }
    void resize(int width, int height) override { windows().setSize({width, height}); }
    void moveTo(double left, double top) override {
        // Rounds to the nearest pixel, halves away from zero: 12.5 becomes 13 and -12.5 becomes
        // -13.
        windows().setPosition({int(std::lround(left)), int(std::lround(top))});
    }
    void centre() override { windows().centre(); }
    void hide() override { windows().hide(); }
    void setPreventClose(bool prevent) override { windows().setPreventClose(prevent); }
    void destroy() override;

    // Desktop channel.
    QCoro::Task<> mode(bool settings, double size) override {
        return shell_.parts_.bridge.mode(settings, size);
    }
    QCoro::Task<> show(bool focus) override { return shell_.parts_.bridge.show(focus); }
    // A failed read becomes nullopt, so the caller can tell an unknown setting from one that is
    // off.
    QCoro::Task<std::optional<bool>> autoStart() override {
        try {
            co_return co_await shell_.parts_.bridge.autoStart();
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    }
    // Only std::exception is turned into false; exceptions of other types still leave the
    // coroutine.
    QCoro::Task<bool> setAutoStart(bool enabled) override {
        try {
            co_await shell_.parts_.bridge.setAutoStart(enabled);
        } catch (const std::exception&) {
            co_return false;
        }
        co_return true;
    }

    // Group link, made by the state at its start.
    std::string status() const override { return link().status().toStdString(); }
    bool joined() const override { return link().joined(); }
    int peers() const override { return link().peers(); }
    void configure(const std::string& device, const std::string& endpoint, const std::string& group,
                   const std::optional<Pin>& pin) override {
        link().configure(device, endpoint, group, pin);
    }
    void dispose() override { link().dispose(); }
    // Completes at once when the link has no sync client or it is not leaving; otherwise it waits
    // for the client's left signal.
    QCoro::Task<> left() override {
        SyncClient* client = syncClientOf(link());
        if (client && client->leaving()) co_await qCoro(client, &SyncClient::left);
    }

    // Main state.
    void clearBursts() override { shell_.state_->clearBursts(); }
    // One call moves both the state and the on-screen settings widget, so the two cannot disagree.
    void setSettingsOpen(bool open) override {
        shell_.state_->setSettingsOpen(open);
        shell_.showSettings(open);
    }
    void setVisible(bool visible) override { shell_.state_->setVisible(visible); }
    void setQuiet(bool quiet) override { shell_.state_->setQuiet(quiet); }
    void rebuild() override { shell_.state_->rebuild(); }
    void markQuitting() override { shell_.state_->markQuitting(); }

  private:
    WindowManager& windows() const { return shell_.parts_.windows; }
    GroupLink& link() const { return shell_.state_->sync(); }

    DesktopShell& shell_;
    QMetaObject::Connection closeConnection_;
    QMetaObject::Connection moveConnection_;
};

// The application's quit requests (QEvent::Quit): the host's word on the end of the session
// (SIGTERM, Windows' end of session), or any QCoreApplication::quit. The shell answers with its
// own quit; Qt's would close the windows, and a close request only hides the emblem.
class DesktopShell::QuitRequests : public QObject {
  public:
    explicit QuitRequests(ShellFlow& flow) : flow_(flow) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the application's own Quit events are taken; every other event passes through
        // untouched.
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) return false;
        ShellFlow::startDetached(flow_.quit());  // once more during the quit: nothing
        // Returning true swallows the event, so Qt's default quit never runs while this filter is
        // installed.
        return true;
    }

  private:
    ShellFlow& flow_;
};

void DesktopShell::Adapters::destroy() {
    // The window's end is the program's: from here a quit request is the host's own way of ending
    // the loop (on Windows, Qt turns the WM_QUIT that follows the window's end into one).
    QCoreApplication::instance()->removeEventFilter(shell_.quitRequests_.get());
    windows().destroy();
}

// tray_ reads parts_.assetsRoot rather than parts, because parts has already been moved into
// parts_.
DesktopShell::DesktopShell(DesktopShellParts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      adapters_(std::make_unique<Adapters>(*this)),
      tray_(std::make_unique<QtTrayIcon>(parts_.assetsRoot)),
      timers_(systemSyncClock()) {
    flow_ = std::make_unique<ShellFlow>(
        ShellParts{parts_.prefs, *adapters_, *adapters_, *tray_, *adapters_, *adapters_, *timers_});
    // The quit filter is only created here; registerListeners installs it on the application.
    quitRequests_ = std::make_unique<QuitRequests>(*flow_);
    // Only an open screen is updated; a screen built later reads flow_->trayError() at
    // construction.
    connect(flow_.get(), &ShellFlow::trayChanged, this, [this] {
        if (settings_) settings_->setNotice(flow_->trayError());
    });
    // Watches the window so an open settings screen keeps the window's full size.
    parts_.window.installEventFilter(this);
}

// The filters are removed first; the instance check covers destruction after the application
// object is gone.
DesktopShell::~DesktopShell() {
    parts_.window.removeEventFilter(this);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(quitRequests_.get());
    // settings_ is a guarded pointer and may already be null, in which case the delete does
    // nothing.
    delete settings_.data();
    // The flow is reset here, while the adapters and tray it refers to still exist.
    flow_.reset();
}

void DesktopShell::attachState(BexelAppState& state) {
    state_ = &state;
}

// The fullscreen state is read only after connecting, so no change can fall between reading and
// listening.
void DesktopShell::registerListeners() {
    flow_->attach();
    QCoreApplication::instance()->installEventFilter(quitRequests_.get());
    if (HostNotices* notices = parts_.notices) {
        fullscreenConnection_ =
            connect(notices, &HostNotices::fullscreenChanged, this, [this](bool fullscreen) {
                ShellFlow::startDetached(flow_->fullscreenChanged(fullscreen));
            });
        // The host may have spoken before the state started.
        if (notices->fullscreen()) ShellFlow::startDetached(flow_->fullscreenChanged(true));
    }
}

// Undoes registerListeners in reverse order; disconnecting a connection that was never made does
// nothing.
void DesktopShell::removeListeners() {
    QCoreApplication::instance()->removeEventFilter(quitRequests_.get());
    disconnect(fullscreenConnection_);
    flow_->detach();
}

// Each relay change redraws the tray menu and, when the screen is open, its status line.
void DesktopShell::syncStatusChanged() {
    flow_->menu();
    if (settings_) settings_->refreshStatus();
}

// An open screen gets the invite at once; otherwise it is held and applied right after the screen
// is built.
void DesktopShell::offerInvite(const std::string& link) {
    if (settings_) {
        settings_->offerInvite(link);
    } else {
        pendingInvite_ = link;  // the latest link wins
    }
    openSettings();
}

// With a tray error the request opens the settings screen, where the notice shows; otherwise only
// a hidden emblem is toggled back, and a visible one is left as it is.
void DesktopShell::showYourself() {
    if (flow_->trayError()) {
        openSettings();
    } else if (!flow_->visible()) {
        ShellFlow::startDetached(flow_->toggleVisibility());
    }
}

void DesktopShell::showSettings(bool open) {
    // Opening when a screen already exists, or closing when none does, changes nothing.
    if (open && !settings_) {
        settings_ = new SettingsView(
            {.prefs = &parts_.prefs,
             .sync = adapters_.get(),
             .autoStart = adapters_.get(),
             .onClose = [this] { ShellFlow::startDetached(flow_->closeSettings()); },
             .onSaved = [this] { return flow_->settingsSaved(); },
             .onQuit = [this] { ShellFlow::startDetached(flow_->quit()); },
             .notice = flow_->trayError()},
            &parts_.window);
        // The screen covers the whole window and the emblem scene is hidden, so only the screen
        // shows.
        settings_->setGeometry(parts_.window.rect());
        parts_.scene.hide();
        settings_->show();
        settings_->setFocus();
        // The held invite is offered after the screen shows, and exchange clears it, so it is
        // applied once.
        if (pendingInvite_) settings_->offerInvite(*std::exchange(pendingInvite_, std::nullopt));
    } else if (!open && settings_) {
        // Closing can start from one of the screen's own buttons, still on the stack here.
        settings_->hide();
        settings_->deleteLater();
        // Cleared at once, so a new opening builds a fresh screen even before the old one is
        // deleted.
        settings_ = nullptr;
        parts_.scene.show();
    }
}

bool DesktopShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &parts_.window && event->type() == QEvent::Resize && settings_)
        settings_->setGeometry(parts_.window.rect());
    // Resizes are only watched, never swallowed: the base filter's answer is returned.
    return QObject::eventFilter(watched, event);
}

}  // namespace bexel
