#include "x11_desktop_backend.h"

#include <QtGui/qguiapplication_platform.h>
#include <qpa/qplatformwindow.h>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/emblem_square.h"

namespace bexel {

namespace {
constexpr int kAfterMapMs = 100;
}  // namespace

X11DesktopBackend::X11DesktopBackend(QWidget* window, XdgAutostart autostart)
    : window_(window), autostart_(std::move(autostart)) {
    window_->installEventFilter(this);
}

X11DesktopBackend::~X11DesktopBackend() {
    if (window_) window_->removeEventFilter(this);
}

void X11DesktopBackend::SetMode(bool settingsMode, double emblemSize) {
    settingsMode_ = settingsMode;
    emblemSize_ = emblemSize;
    apply();
    // Back from settings, the window is at the emblem's place again.
    if (fullscreenWatch_ && !settingsMode_) fullscreenWatch_->Update();
}

void X11DesktopBackend::FollowFullscreen(std::function<void(bool)> changed) {
    fullscreenWatch_.reset();
    if (!changed) return;
    fullscreenWatch_ =
        std::make_unique<X11FullscreenWatch>([this] { return emblemPlace(); }, std::move(changed));
}

EmblemPlace X11DesktopBackend::emblemPlace() {
    QWindow* handle = window_ ? window_->windowHandle() : nullptr;
    if (!handle || !handle->handle()) return {XCB_NONE, emblemCentre_};
    // The settings window stands elsewhere; the emblem comes back to where it was.
    if (!settingsMode_) {
        // The native window's own place: Qt keeps each screen's top-left corner in device pixels
        // and scales only from there, so a logical position times the ratio misses every screen
        // but one at the origin.
        const QRect native = handle->handle()->geometry();
        const double scale = handle->devicePixelRatio();
        emblemCentre_ = {native.x() + static_cast<std::int32_t>(emblem_square::kCentreX * scale),
                         native.y() + static_cast<std::int32_t>(emblem_square::kCentreY * scale)};
    }
    return {static_cast<xcb_window_t>(handle->winId()), emblemCentre_};
}

bool X11DesktopBackend::RestorePosition(double x, double y) {
    if (!window_) return false;
    // Qt places windows in logical pixels; the scale of the window's present screen turns the
    // position into the device pixels the probe is taken in.
    const double scale = window_->devicePixelRatioF();
    const auto target = RestoreTargetFor(x, y, scale);
    if (!target) return false;
    const QPoint probe(static_cast<int>(target->emblemCentre.x / scale),
                       static_cast<int>(target->emblemCentre.y / scale));
    if (!QGuiApplication::screenAt(probe)) return false;
    window_->move(static_cast<int>(target->corner.x / scale),
                  static_cast<int>(target->corner.y / scale));
    return true;
}

bool X11DesktopBackend::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Show:
                apply();
                // A window manager that reparents the window learns of an input shape only from
                // the change notice; one set before the window was mapped goes unseen there.
                QTimer::singleShot(kAfterMapMs, this, [this] { apply(); });
                break;
            case QEvent::WinIdChange:
            case QEvent::Resize:
                apply();
                break;
            case QEvent::Move:
                // An emblem moved to another monitor may have a full-screen window there.
                if (fullscreenWatch_ && !settingsMode_) fullscreenWatch_->EmblemMoved();
                break;
            default:
                break;
        }
    }
    return false;
}

void X11DesktopBackend::apply() {
    if (!window_) return;
    QWindow* handle = window_->windowHandle();
    if (!handle || !handle->handle()) return;  // no native window yet: applied when it is shown
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;

    // On the native window only: a widget-level flag change would recreate and hide it.
    handle->setFlag(Qt::WindowDoesNotAcceptFocus, !settingsMode_);

    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(handle->winId());
    if (settingsMode_) {
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    } else {
        const double scale = handle->devicePixelRatio();
        const QSize size = window_->size() * scale;
        const PhysicalRect square =
            HitSquarePixels(emblemSize_, scale, size.width(), size.height());
        const xcb_rectangle_t rectangle{
            static_cast<int16_t>(square.x), static_cast<int16_t>(square.y),
            static_cast<uint16_t>(square.width), static_cast<uint16_t>(square.height)};
        // An empty square takes no input at all.
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                             XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, square.width > 0 ? 1 : 0,
                             &rectangle);
    }
    xcb_flush(connection);
}

}  // namespace bexel
