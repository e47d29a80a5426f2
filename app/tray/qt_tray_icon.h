#pragma once

#include "tray/tray_icon.h"
#include "tray/tray_presence.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace bexel {

// The tray icon on QSystemTrayIcon: StatusNotifierItem where a host is registered at start, else an
// XEmbed tray, else (no tray at all) `setIcon` fails and nothing shows. The icon stays shown from
// then on, and Qt itself docks it in every XEmbed tray that announces itself (its MANAGER message)
// and drops it with a tray that goes; the listener hears of both, to set up the rest anew or to
// know that the icon went with the tray.
class QtTrayIcon : public QObject, public TrayIcon {
    Q_OBJECT

  public:
    // `assetsRoot` is the folder that holds the app's "assets/" folder.
    explicit QtTrayIcon(QString assetsRoot, QObject* parent = nullptr);
    ~QtTrayIcon() override;

    void setListener(TrayListener* listener) override { listener_ = listener; }
    bool setIcon(std::string_view assetPath) override;
    bool setToolTip(std::string_view text) override;
    bool setMenu(const std::vector<MenuItem>& items) override;
    void popUpMenu() override;
    void destroy() override;

    // For tests and screenshots: the menu as it stands.
    QMenu* menu() const { return menu_.get(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void trayPresenceChanged(bool present);

    QString assetsRoot_;
    std::unique_ptr<QMenu> menu_;
    QPointer<QSystemTrayIcon> icon_;
    std::vector<MenuItem> shown_;
    TrayListener* listener_ = nullptr;
    std::unique_ptr<TrayPresence> presence_;
};

}  // namespace bexel
