/*
 * Moves the top-level window that holds the widget. The QPointer becomes null once the widget is
 * destroyed, and then every method does nothing or returns false or the origin.
 */
#include "state/window_mover.h"

#include <QWidget>
#include <QWindow>

namespace bexel {

bool QtWindowMover::startSystemMove() {
    if (!widget_) return false;
    QWindow* window = widget_->window()->windowHandle();
    // Without a native window handle this returns false, so the caller moves the window by hand.
    return window && window->startSystemMove();
}

QPoint QtWindowMover::position() const {
    return widget_ ? widget_->window()->pos() : QPoint();
}

void QtWindowMover::moveTo(QPoint topLeft) {
    if (widget_) widget_->window()->move(topLeft);
}

}  // namespace bexel
