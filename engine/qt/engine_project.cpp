/*
 * Builds project descriptions and turns their relative paths into absolute, cleaned ones.
 */
#include "engine_project.h"

#include <QCoreApplication>
#include <QDir>

namespace bexel {

EngineProject EngineProject::fromDataFolder(const QString& dataFolder,
                                            std::vector<std::string> arguments) {
    EngineProject project;
    project.assetsPath = dataFolder + "/assets";
    project.appLibraryPath = dataFolder + "/" + kAppLibraryName;
    project.entrypointArguments = std::move(arguments);
    return project;
}

QString EngineProject::resolve(const QString& path, const QString& programFolder) {
    const QString base =
        programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    // absoluteFilePath keeps an absolute path as it is; cleanPath folds dots, e.g. base /opt/p
    // with data/../data/app.so gives /opt/p/data/app.so.
    return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

}  // namespace bexel
