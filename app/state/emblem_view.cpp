/*
 * Sets up the transparent emblem surface, keeps the hit square child aligned with the state's
 * square, and paints by handing the canvas to the state's painter. The view registers itself with
 * the state on construction and unregisters on destruction, so scene changes reach it only while
 * it lives.
 */
#include "state/emblem_view.h"

#include "painter/geometry.h"

#include <QPainter>

namespace bexel {

EmblemView::EmblemView(BexelAppState& state, WindowMover& mover, QWidget* parent)
    : QWidget(parent), state_(state), hitSquare_(new HitSquare(state, mover, this)) {
    setFixedSize(static_cast<int>(kWindowSide), static_cast<int>(kWindowSide));
    // Transparent: only the scene's own pixels are drawn.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // Placed now so the square is right before the first scene change arrives.
    hitSquare_->setGeometry(state_.hitSquare().toRect());
    state_.setView(this);
}

EmblemView::~EmblemView() {
    state_.setView(nullptr);
}

void EmblemView::sceneChanged(const QRegion& dirty) {
    const QRect square = state_.hitSquare().toRect();
    // Compared first so an unchanged square costs no geometry update.
    if (hitSquare_->geometry() != square) hitSquare_->setGeometry(square);
    // An empty region schedules no repaint at all.
    if (!dirty.isEmpty()) update(dirty);
}

void EmblemView::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    state_.painter().paint(canvas, size());
}

}  // namespace bexel
