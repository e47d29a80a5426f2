#pragma once

#include "state/bexel_app_state.h"
#include "state/hit_square.h"

#include <QWidget>

namespace bexel {

class WindowMover;

// Emblem mode: the scene painted over the whole 440 x 440 surface, which takes no pointer input
// itself, and the hit square on top of it.
class EmblemView final : public QWidget, public SceneView {
    Q_OBJECT

  public:
    // Both outlive the view.
    EmblemView(BexelAppState& state, WindowMover& mover, QWidget* parent = nullptr);
    ~EmblemView() override;

    HitSquare& hitSquare() { return *hitSquare_; }

    void sceneChanged(const QRegion& dirty) override;
    double pixelRatio() const override { return devicePixelRatioF(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    BexelAppState& state_;
    HitSquare* hitSquare_;
};

}  // namespace bexel
