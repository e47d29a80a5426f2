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

  signals:
    // A tray appeared, or took over from another (present), or the tray went away.
    void changed(bool present);
};

}  // namespace bexel
