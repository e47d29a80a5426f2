/*
 * Implements screen lookup, the window effect and the window manager on a Qt top-level widget.
 * QtWindowManager watches the widget through an event filter: a prevented close becomes
 * closeRequested, and a user move becomes moved. The platform's UserMoveWatch, where there is one,
 * tells user moves apart and reports when a move loop ends. Flag changes go through setFlag, which
 * shows again a window the change hid, and the taskbar mark is set natively before each show.
 */
#include "platform/qt_platform.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "platform/native_window.h"

namespace bexel {

QRect centredBounds(const ScreenInfo& screens, QSize size) {
    const QRect area = screens.workAreaUnderPointer().value_or(screens.primaryWorkArea());
    // Example: in a 1920x1040 area at the origin, a 400x300 window lands at (760, 370); a 2000x300
    // one is cut to 1920x300 and lands at (0, 370).
    const QSize fitted = size.boundedTo(area.size());
    return {QPoint(area.x() + (area.width() - fitted.width()) / 2,
                   area.y() + (area.height() - fitted.height()) / 2),
            fitted};
}

std::optional<QRect> QtScreenInfo::workAreaUnderPointer() const {
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen->availableGeometry();
    return std::nullopt;
}

QRect QtScreenInfo::primaryWorkArea() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Empty when there is no primary screen.
    return screen ? screen->availableGeometry() : QRect();
}

// The dark flag is not used. Transparent turns off the system background and autofill, so
// unpainted pixels stay clear; any other effect paints the background in the colour.
void QtWindowEffect::setEffect(WindowEffectKind effect, QColor colour, bool) {
    if (!window_) return;
    const bool transparent = effect == WindowEffectKind::Transparent;
    window_->setAttribute(Qt::WA_TranslucentBackground, transparent);
    window_->setAttribute(Qt::WA_NoSystemBackground, transparent);
    window_->setAutoFillBackground(!transparent);
    if (!transparent) {
        QPalette palette = window_->palette();
        palette.setColor(QPalette::Window, colour);
        window_->setPalette(palette);
    }
}

QtWindowManager::QtWindowManager(QWidget* window, const ScreenInfo& screens)
    : window_(window), screens_(screens) {
    window_->installEventFilter(this);
    // Null where the platform gives no watch; eventFilter then counts every move as the user's.
    userMoves_ = watchUserMoves(window_, [this] { emit moved(); });
}

QtWindowManager::~QtWindowManager() {
    // The widget may already be gone, which leaves the guarded pointer null.
    if (window_) window_->removeEventFilter(this);
}

void QtWindowManager::waitUntilReadyToShow(const WindowOptions& options) {
    window_->setWindowState(Qt::WindowNoState);
    if (options.titleBarHidden) setFlag(Qt::FramelessWindowHint, true);
    if (options.skipTaskbar) {
        // Remembered so each later show marks the native window again, since a flag change can
        // recreate it.
        skipTaskbar_ = true;
        setFlag(Qt::Tool, true);
    }
    if (options.size.isValid()) setSize(options.size);
    // A colour with alpha 0 makes the background translucent instead of painted.
    const bool clear = options.backgroundColour.alpha() == 0;
    window_->setAttribute(Qt::WA_TranslucentBackground, clear);
    window_->setAutoFillBackground(!clear);
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, options.backgroundColour);
    window_->setPalette(palette);
    window_->setWindowTitle(options.title);
}

void QtWindowManager::setFlag(Qt::WindowType flag, bool on) {
    // Skipping an unchanged flag avoids recreating the native window for nothing.
    if (window_->windowFlags().testFlag(flag) == on) return;
    // A flag change recreates the native window and hides it; bring it back as it was.
    const bool wasVisible = window_->isVisible();
    window_->setWindowFlag(flag, on);
    if (wasVisible) showInactive();
}

void QtWindowManager::setFrameless() {
    setFlag(Qt::FramelessWindowHint, true);
}

void QtWindowManager::setResizable(bool resizable) {
    resizable_ = resizable;
    if (resizable) {
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // Pins the current size as both minimum and maximum; setSize then keeps it pinned through
        // setFixedSize.
        window_->setFixedSize(window_->size());
    }
}

void QtWindowManager::setAlwaysOnTop(bool onTop) {
    setFlag(Qt::WindowStaysOnTopHint, onTop);
}

void QtWindowManager::setHasShadow(bool shadow) {
    // The Qt hint is the negation: a shadow means the no-shadow hint is off.
    setFlag(Qt::NoDropShadowWindowHint, !shadow);
}

void QtWindowManager::setPreventClose(bool prevent) {
    preventClose_ = prevent;
}

void QtWindowManager::centre() {
    const QRect bounds = centredBounds(screens_, window_->size());
    if (bounds.size() != window_->size()) setSize(bounds.size());
    setPosition(bounds.topLeft());
}

QRect QtWindowManager::bounds() const {
    return window_->geometry();
}

QPoint QtWindowManager::position() const {
    return window_->geometry().topLeft();
}

void QtWindowManager::setSize(QSize size) {
    if (resizable_) {
        window_->resize(size);
    } else {
        window_->setFixedSize(size);
    }
}

void QtWindowManager::setPosition(QPoint topLeft) {
    window_->move(topLeft);
}

void QtWindowManager::prepareToShow() {
    if (!skipTaskbar_) return;
    // Forces the native window into being, so windowHandle is non-null and the mark lands before
    // show maps the window.
    window_->winId();
    markSkipTaskbar(window_->windowHandle());
}

void QtWindowManager::show() {
    prepareToShow();
    // Cleared explicitly, since an earlier showInactive may have left it set.
    window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QtWindowManager::showInactive() {
    prepareToShow();
    window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window_->show();
}

void QtWindowManager::focus() {
    window_->raise();
    window_->activateWindow();
}

void QtWindowManager::hide() {
    window_->hide();
}

bool QtWindowManager::startDragging() {
    QWindow* handle = window_->windowHandle();
    // False when the widget has no native window yet or the window system refuses a system move.
    return handle && handle->startSystemMove();
}

void QtWindowManager::destroy() {
    // Cleared first so the close below passes the event filter instead of turning into
    // closeRequested.
    preventClose_ = false;
    window_->close();
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    if (event->type() == QEvent::Close && preventClose_) {
        // Ignoring the event and returning true keeps the window open; the app decides what to do
        // through closeRequested.
        event->ignore();
        emit closeRequested();
        return true;
    }
    // The window system reports a move as it goes; listeners settle on the last one.
    // Moves the window system makes itself (a monitor gone, a new scale) are no place the user
    // chose.
    if (event->type() == QEvent::Move && window_->isVisible() &&
        (!userMoves_ || userMoves_->userMoving()))
        emit moved();
    return false;
}

}  // namespace bexel
