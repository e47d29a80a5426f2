#pragma once

#include "prefs/preferences.h"
#include "shellflow/shell_ports.h"
#include "sync/timers.h"
#include "tray/tray_icon.h"

#include <qcoro/qcorotask.h>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace bexel {

// What the shell works on. All of it outlives the ShellFlow.
struct ShellParts {
    Preferences& prefs;
    ShellWindow& window;
    ShellBridge& bridge;
    TrayIcon& tray;
    ShellSync& sync;
    ShellScene& scene;
    Timers& timers;
};

// The app's life on the desktop: the tray icon and its menu, hiding and showing the emblem (at the
// user's choice, and by itself while a full-screen window is in front), switching the one window
// between emblem and settings mode, remembering moves, and the orderly quit. The asynchronous steps
// interleave with events; `switching` and `quitting` guard them.
class ShellFlow : public QObject, private TrayListener, private WindowListener {
    Q_OBJECT

  public:
    explicit ShellFlow(ShellParts parts, QObject* parent = nullptr);
    ~ShellFlow() override;

    // Start of the main state: listen to the tray and the window (first), set up the tray
    // (after the frame clock). End: cancel a pending position save, then stop listening. The
    // tray is set up again whenever a tray appears later.
    void attach();
    void setupTray();
    void cancelMoveTimer() { moveTimer_.reset(); }
    void detach();

    // Rebuilds the tray menu from the present state; false when the tray refused it. Does nothing
    // without a tray icon (set-up failed, or quit removed it).
    bool menu();

    void menuItemChosen(const std::string& key);
    QCoro::Task<> toggleVisibility();
    QCoro::Task<> openSettings();
    QCoro::Task<> closeSettings();
    QCoro::Task<> quit();

    // The host's word on whether a full-screen window is in front of the emblem. With the
    // preference on, the emblem steps aside ("quiet") while it is: hidden apart from the user's
    // own choice, never over the settings screen, and back when the window goes.
    QCoro::Task<> fullscreenChanged(bool fullscreen);

    // The settings screen's saved-settings callback: store, reconnect, close (after a switch that
    // is under way). False when a step failed or the settings are still open; the screen then
    // shows its failure text and is usable again.
    QCoro::Task<bool> settingsSaved();

    // Runs a step started by an event; a failure of it has nowhere to go and is dropped.
    static void startDetached(QCoro::Task<> task);

    bool visible() const { return visible_; }
    bool settingsOpen() const { return settingsOpen_; }
    bool quiet() const { return quiet_; }
    bool switching() const { return switching_; }
    bool quitting() const { return quitting_; }
    const std::optional<std::string>& trayError() const { return trayError_; }
    const std::optional<WindowBounds>& emblemBounds() const { return emblemBounds_; }

    // Tray and window events.
    void trayPressed() override;
    void trayItemChosen(const std::string& key) override { menuItemChosen(key); }
    void trayAvailabilityChanged(bool available) override;
    void closeRequested() override;
    void windowMoved() override;

  signals:
    // The tray icon came or went, and with it `trayError`.
    void trayChanged();
    // A switch between emblem and settings mode has ended (sent from the event loop).
    void switchEnded();

  private:
    struct Position {
        double left = 0;
        double top = 0;
        bool operator==(const Position&) const = default;
    };

    // Takes the window's position into the preferences when the user moved it there; true when
    // there is something to store.
    bool takePosition();
    // The same at once for a move whose 300 ms are still running, which then stores nothing.
    bool takePendingMove();
    // Takes up the quiet state due now (the scene is told by the caller); true when it changed.
    bool updateQuiet();

    ShellParts parts_;
    bool visible_ = true;
    bool settingsOpen_ = false;
    bool fullscreen_ = false;  // as the host last said
    bool quiet_ = false;       // in force: stepped aside for that full-screen window
    bool switching_ = false;
    bool quitting_ = false;
    bool trayShown_ = false;
    std::optional<WindowBounds> emblemBounds_;
    // Where the app itself last put the emblem window (at start-up, on leaving settings), or the
    // position last stored: a move that ends there is the app's own, never the user's.
    std::optional<Position> knownPosition_;
    std::unique_ptr<PendingCall> moveTimer_;
    std::optional<std::string> trayError_;
};

}  // namespace bexel
