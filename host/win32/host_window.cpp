#include "host_window.h"

#include <qpa/qwindowsysteminterface.h>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace bexel {
namespace {

// Tells of each new native window of a widget (Qt reports it as a change of the window id).
class NativeWindowWatch final : public QObject {
  public:
    NativeWindowWatch(QWidget* widget, std::function<void(HWND)> changed)
        : widget_(widget), changed_(std::move(changed)) {
        widget_->installEventFilter(this);
    }
    ~NativeWindowWatch() override {
        if (widget_) widget_->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::WinIdChange) {
            if (const WId id = widget_->internalWinId()) changed_(reinterpret_cast<HWND>(id));
        }
        return false;
    }

  private:
    QPointer<QWidget> widget_;
    std::function<void(HWND)> changed_;
};

}  // namespace

HostWindow::HostWindow(EngineProject project) : project_(std::move(project)) {}

HostWindow::~HostWindow() {
    nativeWindowWatch_.reset();
    // The view goes first and takes its window with it, so Qt destroys its own window; if that
    // window was still there, its WM_DESTROY releases the desktop channel before the engine goes.
    viewController_.reset();
    desktop_.reset();
}

HWND HostWindow::CreateNativeWindow(const std::wstring& title, const RECT& bounds) {
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    viewController_ = std::make_unique<ViewController>(width, height, project_);
    EngineView* view = viewController_->view();
    if (viewController_->engine() == nullptr || view == nullptr) {
        std::fprintf(stderr, "bexel: cannot start the engine: %s\n",
                     viewController_->error().toLocal8Bit().constData());
        viewController_.reset();
        return nullptr;
    }
    view->setWindowTitle(QString::fromStdWString(title));
    // Qt makes a window per-pixel transparent (layered) only when it creates it with the
    // attribute already set, and WS_EX_TRANSPARENT lets clicks through only a layered window. So
    // the emblem window's looks are set before the native window exists; the app asks for the
    // same at start-up, which then changes nothing and recreates nothing.
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setAttribute(Qt::WA_NoSystemBackground);
    view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::NoDropShadowWindowHint);
    // winId() creates the native window, still hidden; the rectangle is set in physical pixels
    // so that Qt's own DPI scaling does not apply twice.
    auto window = reinterpret_cast<HWND>(view->winId());
    SetWindowPos(window, nullptr, bounds.left, bounds.top, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Qt hears of that change through its window-system queue, which it empties after posted
    // events; left there, it would reach the view after the app's start-up had sized and placed
    // the window, and undo both. So Qt takes it in now.
    QWindowSystemInterface::flushWindowSystemEvents();
    return window;
}

bool HostWindow::OnOpened() {
    if (!Win32Window::OnOpened() || !viewController_) return false;
    Engine& engine = *viewController_->engine();
    RegisterNativePlugins(engine);
    // The view is the top-level window itself, so there is no child content to attach.
    desktop_ = std::make_unique<Win32DesktopChannel>(WindowHandle(), engine.hostMessenger());
    nativeWindowWatch_ = std::make_unique<NativeWindowWatch>(
        viewController_->view(), [this](HWND window) { FollowNativeWindow(window); });
    engine.setNextFrameCallback([this] { ShowInactive(); });
    viewController_->forceRedraw();
    return true;
}

void HostWindow::RegisterNativePlugins(Engine& engine) {
    // Calls the app's registration entry now; its `main` follows from the event loop, after the
    // desktop channel is open.
    engine.run();
}

bool HostWindow::IsBeingReplaced() {
    EngineView* view = viewController_ ? viewController_->view() : nullptr;
    return view != nullptr && !view->isWindowDestroyed();
}

void HostWindow::OnReplacing() {
    // The channel stays open for the app; only the window it works on goes.
    if (desktop_) desktop_->backend().Detach();
}

void HostWindow::FollowNativeWindow(HWND window) {
    if (window == WindowHandle() || !IsBeingReplaced()) return;
    if (!AdoptWindow(window)) return;
    if (desktop_) desktop_->backend().Attach(window);
}

void HostWindow::OnClosing() {
    // The desktop channel goes first, while the engine still runs. The view controller cannot go
    // here: this runs inside the destruction of the view's own window, so it goes with this
    // object, after the message loop.
    desktop_.reset();
    Win32Window::OnClosing();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_FONTCHANGE && viewController_ && viewController_->engine()) {
        viewController_->engine()->reloadSystemFonts();
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

}  // namespace bexel
