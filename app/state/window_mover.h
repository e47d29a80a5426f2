#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace bexel {

// Moves the emblem's whole window for a drag on the hit square.
class WindowMover {
  public:
    virtual ~WindowMover() = default;

    // Hands the move to the window manager, which moves the window with the pointer until the
    // button is released. False where the window manager offers no such move.
    virtual bool startSystemMove() = 0;

    // The window's top-left corner and a move of it by hand, in global logical pixels.
    virtual QPoint position() const = 0;
    virtual void moveTo(QPoint topLeft) = 0;
};

// Moves the top-level window of `widget`.
class QtWindowMover final : public WindowMover {
  public:
    explicit QtWindowMover(QWidget* widget) : widget_(widget) {}

    bool startSystemMove() override;
    QPoint position() const override;
    void moveTo(QPoint topLeft) override;

  private:
    QPointer<QWidget> widget_;
};

}  // namespace bexel
