#include "host_window.h"

#include <QCoreApplication>
#include <QTimer>

namespace bexel {

HostWindow::HostWindow(EngineProject project, QString programFolder)
    : project_(std::move(project)), programFolder_(std::move(programFolder)) {}

HostWindow::~HostWindow() {
    OnClosing();
}

bool HostWindow::Open(const QString& title, QPoint origin, QSize size) {
    OnClosing();
    viewController_ =
        std::make_unique<ViewController>(size.width(), size.height(), project_, programFolder_);
    if (!viewController_->engine() || !viewController_->view()) {
        error_ = viewController_->error();
        viewController_.reset();
        return false;
    }
    EngineView* view = viewController_->view();
    view->setWindowTitle(title);
    view->move(origin);
    return OnOpened();
}

bool HostWindow::OnOpened() {
    Engine* engine = viewController_->engine();
    EngineView* view = viewController_->view();
    // The app's window facilities are Qt code inside the app library; there are no native
    // plug-ins to register here.
    const QString program = QCoreApplication::applicationFilePath();  // links resolved
    backend_ = std::make_unique<X11DesktopBackend>(
        view, XdgAutostart(XdgAutostart::defaultEntryPath(),
                           XdgAutostart::launcherFor(program, BEXEL_INSTALLED_LAUNCHER)));
    desktopController_ = std::make_unique<DesktopController>(engine->hostMessenger(), *backend_);
    connect(view, &EngineView::windowDestroyed, this, &HostWindow::windowDestroyed);
    engine->setNextFrameCallback([this] { ShowInactive(); });
    engine->run();
    viewController_->forceRedraw();
    return true;
}

bool HostWindow::ShowInactive() {
    EngineView* window = view();
    if (!window || window->isWindowDestroyed()) return false;
    const bool wasVisible = window->isVisible();
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->show();
    return wasVisible;
}

void HostWindow::windowDestroyed() {
    // The desktop channel goes first, while the engine still runs; the view and the engine go
    // once the signal that reported the destruction has returned.
    desktopController_.reset();
    backend_.reset();
    QTimer::singleShot(0, this, [this] {
        OnClosing();
        if (quitWhenDestroyed_) QCoreApplication::exit(0);
    });
}

void HostWindow::OnClosing() {
    desktopController_.reset();
    backend_.reset();
    viewController_.reset();
}

}  // namespace bexel
