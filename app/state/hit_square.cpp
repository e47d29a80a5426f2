/*
 * Turns pointer input on the square into calls on the state. A primary click taps through the
 * clicked signal, a right press and release inside the square makes a secondary click, entering
 * and leaving set hover, and travel past the start drag distance starts a drag whose kind is
 * chosen once. A left press records where the pointer and the window were, and a drag by hand
 * moves the window by the pointer's travel since then.
 */
#include "state/hit_square.h"

#include "state/bexel_app_state.h"
#include "state/window_mover.h"

#include <QApplication>
#include <QMouseEvent>

#include <utility>

namespace bexel {

HitSquare::HitSquare(BexelAppState& state, WindowMover& mover, QWidget* parent)
    : QAbstractButton(parent), state_(state), mover_(mover) {
    setAccessibleName(tr(kAccessibleName));
    setCursor(Qt::PointingHandCursor);
    // The emblem window never takes the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { state_.tap(); });
}

void HitSquare::enterEvent(QEnterEvent* event) {
    state_.setHovered(true);
    QAbstractButton::enterEvent(event);
}

void HitSquare::leaveEvent(QEvent* event) {
    state_.setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void HitSquare::mousePressEvent(QMouseEvent* event) {
    // The right button bypasses the base class, so it never presses the button or emits clicked;
    // the flag remembers the press until its release.
    if (event->button() == Qt::RightButton) {
        secondaryDown_ = true;
        event->accept();
        return;
    }
    // A system move may have swallowed the last release.
    drag_ = Drag::none;
    if (event->button() == Qt::LeftButton) {
        pressGlobal_ = event->globalPosition().toPoint();
        pressWindow_ = mover_.position();
    }
    QAbstractButton::mousePressEvent(event);
}

void HitSquare::mouseMoveEvent(QMouseEvent* event) {
    // Without the left button held there is no drag, so the base class handles the move.
    if (!(event->buttons() & Qt::LeftButton)) {
        QAbstractButton::mouseMoveEvent(event);
        return;
    }
    const QPoint travel = event->globalPosition().toPoint() - pressGlobal_;
    // Manhattan length: a travel of (3, 4) is 7, which with a start distance of 10 starts nothing
    // yet.
    if (drag_ == Drag::none && travel.manhattanLength() >= QApplication::startDragDistance())
        beginDrag();

    switch (drag_) {
        case Drag::none:
            QAbstractButton::mouseMoveEvent(event);
            break;
        case Drag::byHand:
            // With the window pressed at (100, 200) and a travel of (15, -5), the window goes to
            // (115, 195).
            mover_.moveTo(pressWindow_ + travel);
            break;
        case Drag::ignored:
        case Drag::system:
            // The window manager moves the window itself, or the locked window stays put; the
            // event is still accepted so the base class ignores it.
            break;
    }
    event->accept();
}

void HitSquare::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const bool inside = rect().contains(event->position().toPoint());
        // The flag is cleared either way, and the click counts only if the press was on this
        // square and the release is inside it.
        if (std::exchange(secondaryDown_, false) && inside) state_.secondaryClick();
        event->accept();
        return;
    }
    // A drag is not a click: the button went up when it began, so no click follows.
    if (event->button() == Qt::LeftButton) drag_ = Drag::none;
    QAbstractButton::mouseReleaseEvent(event);
}

void HitSquare::beginDrag() {
    // The button comes up without a click.
    setDown(false);
    // A locked position ignores the drag; otherwise the window manager's move is preferred, with a
    // move by hand as the fallback.
    if (state_.prefs().locked) {
        drag_ = Drag::ignored;
    } else if (mover_.startSystemMove()) {
        drag_ = Drag::system;
    } else {
        drag_ = Drag::byHand;
    }
}

}  // namespace bexel
