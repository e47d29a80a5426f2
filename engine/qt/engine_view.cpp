#include "engine_view.h"

#include <QCloseEvent>
#include <QStackedLayout>
#include <QTimer>

#include <utility>

namespace bexel {

EngineView::EngineView() {
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

EngineView::~EngineView() = default;

void EngineView::setRootWidget(QWidget* root) {
    auto* stack = static_cast<QStackedLayout*>(layout());
    if (root_) {
        stack->removeWidget(root_);
        root_->deleteLater();
    }
    root_ = root;
    if (root) {
        stack->addWidget(root);
        stack->setCurrentWidget(root);
    }
    update();
}

void EngineView::setNextFrameCallback(std::function<void()> callback) {
    nextFrame_ = std::move(callback);
}

void EngineView::paintEvent(QPaintEvent*) {
    // The top level paints first, its children right after in the same pass: report from the
    // event loop, once the whole frame is out.
    if (!nextFrame_) return;
    QTimer::singleShot(0, this,
                       [this, callback = std::exchange(nextFrame_, nullptr)] { callback(); });
}

void EngineView::closeEvent(QCloseEvent* event) {
    // Whoever wanted to keep the window open has ignored the event before it got here.
    event->accept();
    destroyWindow();
}

void EngineView::destroyWindow() {
    if (destroyed_) return;
    destroyed_ = true;
    hide();
    destroy();
    emit windowDestroyed();
}

}  // namespace bexel
