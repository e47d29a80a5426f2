/*
 * Turns launch at sign-in on and off through a freedesktop autostart entry file. enabled reads the
 * entry's [Desktop Entry] group for Hidden=true. setEnabled writes the text from entryText with
 * QSaveFile, or deletes the file. launcherFor picks the path that entryText should quote.
 */
#include "xdg_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace bexel {

QString XdgAutostart::defaultEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/autostart/bexel.desktop";
}

bool XdgAutostart::enabled() const {
    QFile file(entryPath_);
    // A missing or unreadable file means the entry is off.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    bool inEntry = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) {
            // A Hidden key counts only inside the [Desktop Entry] group.
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry && line.startsWith("Hidden")) {
            const QString value = line.section('=', 1).trimmed();
            // Matching the prefix would also catch keys like HiddenX, so the key is compared
            // whole. For example, "Hidden = true" turns the entry off.
            if (line.section('=', 0, 0).trimmed() == "Hidden" && value == "true") return false;
        }
    }
    return true;
}

QString XdgAutostart::entryText(const QString& programPath) {
    // Exec takes a quoted argument: inside the quotes ", `, $ and \ are escaped with a backslash,
    // % is doubled, and the value itself escapes each backslash once more. Control characters
    // have no way in.
    QString quoted;
    for (QChar c : programPath) {
        // Returning empty makes setEnabled fail instead of writing a broken Exec line.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
        if (c == '"' || c == '`' || c == '$') {
            // Example: $ is written as \\$. The value's own escaping reduces that to \$, and the
            // quoting then reduces it to $.
            quoted += "\\\\";
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Bexel\nExec=\"%1\"\n")
        .arg(quoted);
}

QString XdgAutostart::launcherFor(const QString& programPath, const QString& launcher) {
    const QFileInfo program(programPath);
    const QFileInfo link(program.dir(), launcher);
    if (launcher.isEmpty() || !link.exists() ||
        link.canonicalFilePath() != program.canonicalFilePath()) {
        return programPath;
    }
    return QDir::cleanPath(link.absoluteFilePath());
}

bool XdgAutostart::setEnabled(bool enabled) {
    // Removing an entry that is already absent counts as success.
    if (!enabled) return !QFileInfo::exists(entryPath_) || QFile::remove(entryPath_);
    const QString text = entryText(programPath_);
    if (text.isEmpty()) return false;
    if (!QDir().mkpath(QFileInfo(entryPath_).absolutePath())) return false;
    QSaveFile file(entryPath_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.toUtf8());
    // The target file is replaced only when commit succeeds.
    return file.commit();
}

}  // namespace bexel
