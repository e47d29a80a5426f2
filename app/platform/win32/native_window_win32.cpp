#include "platform/native_window.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace bexel {

namespace {

// The user moves the window either through Windows' move loop (a system move, or Alt+Space and
// the arrow keys), which WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE bracket, or by hand while the left
// button is held. Windows moves it itself outside both.
class Win32UserMoveWatch final : public UserMoveWatch, public QAbstractNativeEventFilter {
  public:
    Win32UserMoveWatch(QWidget* window, std::function<void()> ended)
        : window_(window), ended_(std::move(ended)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Win32UserMoveWatch() override {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    bool userMoving() const override { return inMoveLoop_ || GetAsyncKeyState(VK_LBUTTON) < 0; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG" || !window_ || !window_->internalWinId()) return false;
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->hwnd != reinterpret_cast<HWND>(window_->internalWinId())) return false;
        if (msg->message == WM_ENTERSIZEMOVE) {
            inMoveLoop_ = true;
        } else if (msg->message == WM_EXITSIZEMOVE && inMoveLoop_) {
            inMoveLoop_ = false;
            if (ended_) ended_();
        }
        return false;
    }

  private:
    QPointer<QWidget> window_;
    std::function<void()> ended_;
    bool inMoveLoop_ = false;
};

}  // namespace

// Qt::Tool already keeps the window off the taskbar.
void markSkipTaskbar(QWindow*) {}

std::unique_ptr<UserMoveWatch> watchUserMoves(QWidget* window, std::function<void()> ended) {
    return std::make_unique<Win32UserMoveWatch>(window, std::move(ended));
}

}  // namespace bexel
