#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "common/desktop_backend.h"
#include "x11_fullscreen_watch.h"
#include "xdg_autostart.h"

namespace bexel {

// The desktop channel's platform work on X11. Emblem mode: the window's input shape is the
// emblem's hit square (clicks elsewhere reach the windows beneath; a press that starts inside
// keeps the pointer while held, by X's own grab) and the window does not take the focus. Settings
// mode: no input shape and an ordinary focusable window. Re-applied whenever the native window is
// shown, recreated or resized, since a new X window comes with a full input shape. Follows
// full-screen windows on the emblem's monitor for the controller.
class X11DesktopBackend final : public QObject, public DesktopBackend {
  public:
    X11DesktopBackend(QWidget* window, XdgAutostart autostart);
    ~X11DesktopBackend() override;

    void SetMode(bool settingsMode, double emblemSize) override;
    bool RestorePosition(double x, double y) override;
    bool AutoStart() const override { return autostart_.enabled(); }
    bool SetAutoStart(bool enabled) override { return autostart_.setEnabled(enabled); }
    void FollowFullscreen(std::function<void(bool)> changed) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply();
    // The emblem's X window, and its centre in root-window pixels as of the last time the window
    // showed the emblem.
    EmblemPlace emblemPlace();

    QPointer<QWidget> window_;
    XdgAutostart autostart_;
    bool settingsMode_ = false;
    double emblemSize_ = 0;
    PhysicalPoint emblemCentre_;
    std::unique_ptr<X11FullscreenWatch> fullscreenWatch_;
};

}  // namespace bexel
