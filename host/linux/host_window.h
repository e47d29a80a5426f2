#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

#include "common/desktop_controller.h"
#include "qt/engine.h"
#include "x11_desktop_backend.h"

namespace bexel {

// The host's window: the engine's view (the app's top-level window) with the engine running the
// app in it, and the desktop channel's host side. Shown without activation at the first frame.
class HostWindow : public QObject {
    Q_OBJECT

  public:
    explicit HostWindow(EngineProject project, QString programFolder = {});
    ~HostWindow() override;

    // Creates the view hidden at `origin`, `size` logical pixels, and starts the engine in it.
    // False when the engine or its view cannot be created; `error()` says why.
    bool Open(const QString& title, QPoint origin, QSize size);
    // Shows the window without activating it; whether it was visible before.
    bool ShowInactive();
    // End the event loop with code 0 when the window is destroyed.
    void SetQuitWhenDestroyed(bool quit) { quitWhenDestroyed_ = quit; }

    const QString& error() const { return error_; }
    EngineView* view() const { return viewController_ ? viewController_->view() : nullptr; }
    DesktopController* desktopController() const { return desktopController_.get(); }

  private:
    bool OnOpened();
    void OnClosing();
    void windowDestroyed();

    EngineProject project_;
    QString programFolder_;
    QString error_;
    bool quitWhenDestroyed_ = false;
    std::unique_ptr<ViewController> viewController_;
    std::unique_ptr<X11DesktopBackend> backend_;
    std::unique_ptr<DesktopController> desktopController_;
};

}  // namespace bexel
