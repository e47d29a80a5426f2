#pragma once

#include <QString>

#include <string>
#include <vector>

namespace bexel {

// The app library's file name: a shared library in the platform's own form.
#ifdef Q_OS_WIN
inline constexpr const char* kAppLibraryName = "app.dll";
#else
inline constexpr const char* kAppLibraryName = "app.so";
#endif

// What the engine starts from. Paths are relative and resolve against the program's folder.
struct EngineProject {
    QString assetsPath = "data/assets";
    QString appLibraryPath = QStringLiteral("data/") + kAppLibraryName;
    std::vector<std::string> entrypointArguments;  // UTF-8, program name left out

    // The project of a data folder ("data" next to the program) with the given arguments.
    static EngineProject fromDataFolder(const QString& dataFolder,
                                        std::vector<std::string> arguments);

    // `path` resolved against `programFolder`, or against the running program's folder when empty.
    static QString resolve(const QString& path, const QString& programFolder = {});
};

}  // namespace bexel
