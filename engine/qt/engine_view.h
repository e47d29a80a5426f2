#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace bexel {

// The engine's view: the app's top-level window. The app's root widget fills it. It reports the
// first frame it paints, and turns an accepted close into its destruction, which the host follows.
class EngineView : public QWidget {
    Q_OBJECT

  public:
    EngineView();
    ~EngineView() override;

    void setRootWidget(QWidget* root);
    QWidget* rootWidget() const { return root_; }

    // Runs once, from the event loop, after the first frame was painted.
    void setNextFrameCallback(std::function<void()> callback);

    // Takes the window off the screen for good and tells the host.
    void destroyWindow();
    bool isWindowDestroyed() const { return destroyed_; }

  signals:
    void windowDestroyed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QPointer<QWidget> root_;
    std::function<void()> nextFrame_;
    bool destroyed_ = false;
};

}  // namespace bexel
