#include "prefs/json_file_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

namespace bexel {
namespace {

QString prefixed(std::string_view key) {
    return QString::fromLatin1(JsonFilePreferenceStore::kKeyPrefix) +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// The group code in the file lets anyone join the group: only this user may read the file or look
// into its folder.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder = kPrivateFile | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOthersAccess =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Creates the folder, and the ones above it that are missing, for this user alone, as the XDG base
// directory rules ask; the folder itself is made private also when it already exists.
bool makePrivateFolder(const QString& path) {
    QStringList missing;
    for (QFileInfo folder(path); !folder.exists(); folder.setFile(folder.absolutePath())) {
        missing.prepend(folder.absoluteFilePath());
        if (folder.isRoot()) return false;
    }
    for (const QString& folder : missing) {
        if (!QDir().mkdir(folder, kPrivateFolder) && !QFileInfo(folder).isDir()) return false;
    }
    const QFileInfo folder(path);
    if (!folder.isDir()) return false;
    return !(folder.permissions() & kOthersAccess) || QFile::setPermissions(path, kPrivateFolder);
}

// A free name next to the damaged file, so that an older set-aside copy is never replaced.
QString setAsideName(const QString& path) {
    const QString base =
        path + ".damaged-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-hhmmss");
    QString name = base;
    for (int n = 2; QFileInfo::exists(name); ++n) name = base + "-" + QString::number(n);
    return name;
}

}  // namespace

QString JsonFilePreferenceStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/bexel/preferences.json";
}

std::unique_ptr<JsonFilePreferenceStore> JsonFilePreferenceStore::openDefault() {
    return open(defaultPath());
}

std::unique_ptr<JsonFilePreferenceStore> JsonFilePreferenceStore::open(const QString& path) {
    std::unique_ptr<JsonFilePreferenceStore> store(new JsonFilePreferenceStore(path));
    if (!QFileInfo::exists(path)) return store;

    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            store->entries_ = document.object();
            return store;
        }
        file.close();
    }
    const QString aside = setAsideName(path);
    if (QFile::rename(path, aside)) {
        QFile::setPermissions(aside, kPrivateFile);
        store->setAsidePath_ = aside;
    } else {
        store->writable_ = false;
    }
    return store;
}

QJsonValue JsonFilePreferenceStore::value(std::string_view key) const {
    return entries_.value(prefixed(key));
}

std::optional<std::string> JsonFilePreferenceStore::getString(std::string_view key) const {
    const QJsonValue v = value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString().toStdString();
}

std::optional<double> JsonFilePreferenceStore::getDouble(std::string_view key) const {
    const QJsonValue v = value(key);
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

std::optional<bool> JsonFilePreferenceStore::getBool(std::string_view key) const {
    const QJsonValue v = value(key);
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

void JsonFilePreferenceStore::set(std::string_view key, QJsonValue value) {
    const QString name = prefixed(key);
    if (entries_.value(name) == value) return;  // the file need not change for it
    entries_.insert(name, std::move(value));
    dirty_ = true;
}

void JsonFilePreferenceStore::setString(std::string_view key, std::string_view value) {
    set(key, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

void JsonFilePreferenceStore::setDouble(std::string_view key, double value) {
    set(key, value);
}

void JsonFilePreferenceStore::setBool(std::string_view key, bool value) {
    set(key, value);
}

bool JsonFilePreferenceStore::flush() {
    if (!dirty_) return true;
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        if (attempt > 1) {
            if (retryPause_) {
                retryPause_();
            } else {
                QThread::msleep(100);
            }
        }
        if (write()) {
            dirty_ = false;
            return true;
        }
    }
    // The program runs on what it holds; the user hears once that it goes when the program does.
    if (!failureSaid_) {
        failureSaid_ = true;
        std::fprintf(stderr, "bexel: cannot write %s: changes will not be kept\n",
                     QFile::encodeName(path_).constData());
    }
    return false;
}

bool JsonFilePreferenceStore::write() {
    if (!writable_) return false;
    if (!makePrivateFolder(QFileInfo(path_).absolutePath())) return false;
    // QSaveFile writes a temporary file and renames it over the old one on commit, so a failed or
    // interrupted write leaves the previous file whole.
    QSaveFile file(path_);
    // Unbuffered, so that a short write (a full disk) shows in write()'s count instead of being
    // lost in a buffer flush that commit() does not check.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    // On the temporary file, which the rename puts in place: also a file that others could read
    // before is private from this write on.
    if (!file.setPermissions(kPrivateFile)) return false;
    const QByteArray data = QJsonDocument(entries_).toJson(QJsonDocument::Indented);
    return file.write(data) == data.size() && file.commit();
}

}  // namespace bexel
