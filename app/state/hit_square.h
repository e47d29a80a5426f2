#pragma once

#include <QAbstractButton>
#include <QPoint>

namespace bexel {

class BexelAppState;
class WindowMover;

// The emblem's clickable square, the only part of emblem mode that takes pointer input. An
// accessible button: a primary click taps, a secondary click opens settings, hovering grows the
// emblem, and a drag moves the whole window unless the position is locked.
class HitSquare final : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr const char* kAccessibleName =
        QT_TRANSLATE_NOOP("bexel::HitSquare", "Отправить сердце");

    // Both outlive the widget.
    HitSquare(BexelAppState& state, WindowMover& mover, QWidget* parent = nullptr);

    // A drag under way: none, or how the window follows the pointer.
    enum class Drag { none, ignored, system, byHand };
    Drag drag() const { return drag_; }

  protected:
    void paintEvent(QPaintEvent*) override {}
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void beginDrag();

    BexelAppState& state_;
    WindowMover& mover_;
    QPoint pressGlobal_;
    QPoint pressWindow_;
    Drag drag_ = Drag::none;
    bool secondaryDown_ = false;
};

}  // namespace bexel
