#include "handover/handover.h"

#include <QDir>

#include <unistd.h>

namespace bexel {

// In the session's runtime folder, private to the user (the single-instance lock lies beside it);
// without one, the same private folder the lock falls back to.
QString handoverName() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) folder = QStringLiteral("/tmp/bexel-runtime-%1").arg(getuid());
    return QDir(folder).filePath(QStringLiteral("Bexel.Desktop.handover"));
}

}  // namespace bexel
