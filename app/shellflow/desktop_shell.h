#pragma once

#include "platform/host_notices.h"
#include "platform/platform_bridge.h"
#include "platform/window_manager.h"
#include "prefs/preferences.h"
#include "settings/settings_view.h"
#include "shellflow/shell_flow.h"
#include "state/bexel_app_state.h"
#include "state/shell_steps.h"
#include "tray/qt_tray_icon.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace bexel {

// What the desktop shell drives. All of it outlives the shell.
struct DesktopShellParts {
    Preferences& prefs;
    WindowManager& windows;
    PlatformBridge& bridge;
    QWidget& window;     // the one top-level window
    QWidget& scene;      // the emblem view inside it, hidden while the settings screen shows
    QString assetsRoot;  // the folder that holds the app's "assets/"
    HostNotices* notices = nullptr;  // optional; the host's word on full-screen windows
};

// The shell's sequences wired to the real tray icon, window manager, desktop channel, main state
// and settings screen. The main state calls it at its places in start and end.
class DesktopShell : public QObject, public ShellSteps {
    Q_OBJECT

  public:
    explicit DesktopShell(DesktopShellParts parts, QObject* parent = nullptr);
    ~DesktopShell() override;

    // The state the shell works on; set before the state starts.
    void attachState(BexelAppState& state);

    void registerListeners() override;
    void startTraySetup() override { flow_->setupTray(); }
    void cancelMoveTimer() override { flow_->cancelMoveTimer(); }
    void removeListeners() override;
    void syncStatusChanged() override;
    void openSettings() override { ShellFlow::startDetached(flow_->openSettings()); }

    // An invite link from the desktop or from a second start: the settings screen opens (or comes
    // to the front) filled from it. It stores nothing by itself.
    void offerInvite(const std::string& link);
    // A second start without a link: a hidden emblem comes back; without a tray, the settings
    // screen opens, as the only way in.
    void showYourself();

    ShellFlow& flow() { return *flow_; }
    QtTrayIcon& tray() { return *tray_; }
    // The settings screen while it shows, else nullptr.
    SettingsView* settingsView() const { return settings_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Adapters;
    class QuitRequests;
    void showSettings(bool open);

    DesktopShellParts parts_;
    BexelAppState* state_ = nullptr;
    std::unique_ptr<Adapters> adapters_;
    std::unique_ptr<QuitRequests> quitRequests_;
    std::unique_ptr<QtTrayIcon> tray_;
    std::shared_ptr<Timers> timers_;
    std::unique_ptr<ShellFlow> flow_;
    QPointer<SettingsView> settings_;
    std::optional<std::string> pendingInvite_;  // for the settings screen about to open
    QMetaObject::Connection fullscreenConnection_;
};

}  // namespace bexel
