#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace bexel {

// What start-up hands the window manager while the window is still hidden.
struct WindowOptions {
    QSize size;
    QColor backgroundColour;
    bool skipTaskbar = false;
    QString title;
    bool titleBarHidden = false;
};

// The app's control of its one top-level window, in logical pixels. Every call acts at once.
// Emits `closeRequested` for a close that close prevention kept from happening, and `moved` when
// the user moved the window (where the window system tells its own moves apart, those are left
// out).
class WindowManager : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // Brings the window out of full-screen, maximised or minimised state and applies `options`.
    virtual void waitUntilReadyToShow(const WindowOptions& options) = 0;
    virtual void setFrameless() = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual void setHasShadow(bool shadow) = 0;
    virtual void setPreventClose(bool prevent) = 0;
    // Middle of the work area of the display under the pointer, else of the primary display.
    virtual void centre() = 0;

    virtual QRect bounds() const = 0;
    virtual QPoint position() const = 0;
    virtual void setSize(QSize size) = 0;
    virtual void setPosition(QPoint topLeft) = 0;

    virtual void show() = 0;          // shown and activated
    virtual void showInactive() = 0;  // shown without taking the focus
    virtual void focus() = 0;
    virtual void hide() = 0;
    // A move of the whole window with the pointer until the button is released; false where the
    // window system offers none.
    virtual bool startDragging() = 0;
    // Destroys the window; the host program ends with it.
    virtual void destroy() = 0;

  signals:
    void closeRequested();
    void moved();
};

}  // namespace bexel
