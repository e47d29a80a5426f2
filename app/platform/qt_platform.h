/*
 * Declares the Qt implementations of ScreenInfo, WindowEffect and WindowManager. Each of the
 * latter two acts on one top-level widget through a guarded pointer, and the window manager also
 * uses a ScreenInfo when it centres the window.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "platform/native_window.h"
#include "platform/screen_info.h"
#include "platform/window_effect.h"
#include "platform/window_manager.h"

namespace bexel {

class QtScreenInfo final : public ScreenInfo {
  public:
    std::optional<QRect> workAreaUnderPointer() const override;
    QRect primaryWorkArea() const override;
};

// The window effect on a top-level widget: transparency is per-pixel alpha (a compositing
// manager is needed on X11).
class QtWindowEffect final : public WindowEffect {
  public:
    explicit QtWindowEffect(QWidget* window) : window_(window) {}
    void setEffect(WindowEffectKind effect, QColor colour, bool dark) override;

  private:
    // Guarded: becomes null if the widget is destroyed, and setEffect then does nothing.
    QPointer<QWidget> window_;
};

// The window manager on a top-level widget.
class QtWindowManager final : public WindowManager {
    Q_OBJECT

  public:
    QtWindowManager(QWidget* window, const ScreenInfo& screens);
    ~QtWindowManager() override;

    void waitUntilReadyToShow(const WindowOptions& options) override;
    void setFrameless() override;
    void setResizable(bool resizable) override;
    void setAlwaysOnTop(bool onTop) override;
    void setHasShadow(bool shadow) override;
    void setPreventClose(bool prevent) override;
    void centre() override;

    QRect bounds() const override;
    QPoint position() const override;
    void setSize(QSize size) override;
    void setPosition(QPoint topLeft) override;

    void show() override;
    void showInactive() override;
    void focus() override;
    void hide() override;
    bool startDragging() override;
    void destroy() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setFlag(Qt::WindowType flag, bool on);
    void prepareToShow();

    // The destructor removes the event filter only while the widget still lives.
    QPointer<QWidget> window_;
    // Held by reference, so the ScreenInfo must outlive this manager.
    const ScreenInfo& screens_;
    std::unique_ptr<UserMoveWatch> userMoves_;  // none: every move is the user's
    // Set by setPreventClose and cleared by destroy; read by the event filter.
    bool preventClose_ = false;
    // Chooses between resize and setFixedSize in setSize.
    bool resizable_ = true;
    // Set only by waitUntilReadyToShow; when true, every show marks the window off the taskbar.
    bool skipTaskbar_ = false;
};

}  // namespace bexel
