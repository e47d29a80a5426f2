#pragma once

#include <QObject>

#include <memory>

namespace bexel {

// Follows the desktop's tray as it comes and goes: a panel that starts after the app, restarts or
// quits. Told by the window system, so a desktop that keeps its tray costs no wake-ups. One
// implementation per platform; where the platform cannot tell, it never reports.
class TrayPresence : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    static std::unique_ptr<TrayPresence> create();

    // The icon was just shown while a tray is there, and so docked in it. That tray's
    // announcement may still be on its way (a tray that started a moment before): it must not
    // dock the icon a second time. Nothing to do where the platform cannot tell.
    virtual void iconDockedNow() {}

  signals:
    // A tray appeared, or took over from another (present), or the tray went away.
    void changed(bool present);
};

}  // namespace bexel
