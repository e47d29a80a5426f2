#pragma once

#include <QString>

#include <string>
#include <vector>

namespace bexel {

// What the engine starts from. Paths are relative and resolve against the program's folder.
struct EngineProject {
    QString assetsPath = "data/assets";
    QString appLibraryPath = "data/app.so";
    std::vector<std::string> entrypointArguments;  // UTF-8, program name left out

    // The project of a data folder ("data" next to the program) with the given arguments.
    static EngineProject fromDataFolder(const QString& dataFolder,
                                        std::vector<std::string> arguments);

    // `path` resolved against `programFolder`, or against the running program's folder when empty.
    static QString resolve(const QString& path, const QString& programFolder = {});
};

}  // namespace bexel
