#pragma once

class QWindow;

namespace bexel {

// Window-system details Qt leaves out; one implementation per platform.
// Keeps the window off the taskbar and pager; call after the native window exists, before it is
// mapped (a recreated window needs it again).
void markSkipTaskbar(QWindow* window);

}  // namespace bexel
