#include "platform/native_window.h"

namespace bexel {

// Elsewhere Qt::Tool already keeps the window off the taskbar.
void markSkipTaskbar(QWindow*) {}

}  // namespace bexel
