#pragma once

#include <QWidget>

#include "platform/platform_bridge.h"
#include "platform/screen_info.h"
#include "platform/window_manager.h"
#include "prefs/preferences.h"

namespace bexel {

// What the app's state works the desktop with. All of it outlives the root.
struct AppServices {
    WindowManager& windows;
    PlatformBridge& bridge;
    const ScreenInfo& screens;
    QString assetsFolder;  // holds "tray.ico" and the app's other packaged files
};

// The root component: the window's content for the life of the program. Owns the one Preferences
// record, which the main state and the settings screen read and change in place.
//
// Until the main state takes over the content, it shows the idle emblem, still, with no pointer
// input of its own.
class BexelApp : public QWidget {
    Q_OBJECT

  public:
    BexelApp(Preferences prefs, AppServices services, QWidget* parent = nullptr);
    ~BexelApp() override;

    Preferences& prefs() { return prefs_; }
    const Preferences& prefs() const { return prefs_; }
    const AppServices& services() const { return services_; }

    // Replaces what the window shows; the root takes ownership. nullptr goes back to the idle
    // emblem.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    Preferences prefs_;
    AppServices services_;
    QWidget* content_ = nullptr;
};

}  // namespace bexel
