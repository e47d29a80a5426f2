#pragma once

#include <functional>
#include <memory>

class QWidget;
class QWindow;

namespace bexel {

// Window-system details Qt leaves out; one implementation per platform.
// Keeps the window off the taskbar and pager; call after the native window exists, before it is
// mapped (a recreated window needs it again).
void markSkipTaskbar(QWindow* window);

// Tells the moves the user makes of a window from those the window system makes itself (a
// monitor unplugged, a change of scale), which are no place the user chose.
class UserMoveWatch {
  public:
    virtual ~UserMoveWatch() = default;
    // Whether a move reported now is the user's.
    virtual bool userMoving() const = 0;
};

// Watches `window`; `ended` runs when the window system's own move loop, which the user drives,
// ends. Nothing where the window system does not tell its moves apart: every move then counts
// as the user's.
std::unique_ptr<UserMoveWatch> watchUserMoves(QWidget* window, std::function<void()> ended);

}  // namespace bexel
