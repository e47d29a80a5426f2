#include "platform/native_window.h"

namespace bexel {

// Elsewhere Qt::Tool already keeps the window off the taskbar.
void markSkipTaskbar(QWindow*) {}

std::unique_ptr<UserMoveWatch> watchUserMoves(QWidget*, std::function<void()>) {
    return nullptr;
}

}  // namespace bexel
