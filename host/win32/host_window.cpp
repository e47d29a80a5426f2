#include "host_window.h"

#include <cstdio>

namespace bexel {

HostWindow::HostWindow(EngineProject project) : project_(std::move(project)) {}

HostWindow::~HostWindow() {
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
    // winId() creates the native window, still hidden; the rectangle is set in physical pixels
    // so that Qt's own DPI scaling does not apply twice.
    auto window = reinterpret_cast<HWND>(view->winId());
    SetWindowPos(window, nullptr, bounds.left, bounds.top, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return window;
}

bool HostWindow::OnOpened() {
    if (!Win32Window::OnOpened() || !viewController_) return false;
    Engine& engine = *viewController_->engine();
    RegisterNativePlugins(engine);
    // The view is the top-level window itself, so there is no child content to attach.
    desktop_ = std::make_unique<Win32DesktopChannel>(WindowHandle(), engine.messenger());
    engine.setNextFrameCallback([this] { ShowInactive(); });
    viewController_->forceRedraw();
    return true;
}

void HostWindow::RegisterNativePlugins(Engine& engine) {
    // Calls the app's registration entry now; its `main` follows from the event loop, after the
    // desktop channel is open.
    engine.run();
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
