#pragma once

#include <QString>

namespace bexel {

// Launch at sign-in on a freedesktop desktop: an autostart entry that runs the program.
class XdgAutostart {
  public:
    XdgAutostart(QString entryPath, QString programPath)
        : entryPath_(std::move(entryPath)), programPath_(std::move(programPath)) {}

    // $XDG_CONFIG_HOME/autostart/bexel.desktop
    static QString defaultEntryPath();

    // On when the entry exists and is not marked Hidden=true.
    bool enabled() const;
    // Writes the entry atomically, or removes it (an absent entry is no error). False on failure,
    // also when the program's path cannot be written as a desktop entry command.
    bool setEnabled(bool enabled);

    // The entry's contents for `programPath`, or an empty text when the path cannot be quoted.
    static QString entryText(const QString& programPath);

    // The path an entry should start: the installation's launcher (`launcher`, relative to the
    // program's folder, e.g. ../../bin/bexel) when it leads to this very program, so the entry
    // outlives a move of the private folder; otherwise the program itself.
    static QString launcherFor(const QString& programPath, const QString& launcher);

  private:
    QString entryPath_;
    QString programPath_;
};

}  // namespace bexel
