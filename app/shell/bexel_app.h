#pragma once

#include <QWidget>

#include <memory>

#include "platform/host_notices.h"
#include "platform/platform_bridge.h"
#include "platform/screen_info.h"
#include "platform/window_manager.h"
#include "prefs/preferences.h"
#include "state/bexel_app_state.h"

namespace bexel {

class DesktopShell;
class WindowMover;

// What the app's state works the desktop with. All of it outlives the root.
struct AppServices {
    WindowManager& windows;
    PlatformBridge& bridge;
    const ScreenInfo& screens;
    QString assetsFolder;            // holds "tray.ico" and the app's other packaged files
    HostNotices* notices = nullptr;  // optional: without it the emblem never steps aside
};

// How the root makes its state's frame clock and group link; the real ones unless replaced.
struct AppStateMakers {
    FrameClockFactory makeFrameClock;
    GroupLinkFactory makeGroupLink;
};
AppStateMakers realStateMakers();

// The root component: the window's content for the life of the program. Owns the one Preferences
// record, which the main state and the settings screen read and change in place, and the main
// state with its emblem view and desktop shell (tray, settings mode, window events, quit).
class BexelApp : public QWidget {
    Q_OBJECT

  public:
    BexelApp(Preferences prefs, AppServices services, AppStateMakers makers = realStateMakers(),
             QWidget* parent = nullptr);
    ~BexelApp() override;

    Preferences& prefs() { return prefs_; }
    const Preferences& prefs() const { return prefs_; }
    const AppServices& services() const { return services_; }
    BexelAppState& state() { return *state_; }
    DesktopShell& shell() { return *shell_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    Preferences prefs_;
    AppServices services_;
    std::unique_ptr<WindowMover> mover_;
    QWidget* sceneHost_;  // holds the emblem view; hidden while the settings screen shows
    std::unique_ptr<DesktopShell> shell_;
    std::unique_ptr<BexelAppState> state_;
};

}  // namespace bexel
