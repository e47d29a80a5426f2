#pragma once

#include "prefs/preference_store.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

namespace bexel {

// Preferences kept in one JSON object file, each key stored under kKeyPrefix:
//   {"bexel.p.device": "…", "bexel.p.size": 104, "bexel.p.locked": false, …}
// Strings, numbers and booleans map to text, double and boolean. Entries the store does not know
// (other prefixes included) are kept as they are. A flush after a change rewrites the file
// atomically; setting a value a key already holds is no change. A write that fails is tried again
// a few times over about half a second (another program, a virus scan, may hold the file open a
// moment); the first write that fails for good is said once on stderr.
class JsonFilePreferenceStore final : public PreferenceStore {
  public:
    static constexpr const char* kKeyPrefix = "bexel.p.";

    // The file in the user's data folder: $XDG_DATA_HOME/bexel/preferences.json on Linux.
    static QString defaultPath();
    static std::unique_ptr<JsonFilePreferenceStore> openDefault();

    // Reads the file when it exists. A file that cannot be read or parsed is moved aside to
    // "<path>.damaged-<time>" and the store starts empty; it is never deleted or overwritten.
    static std::unique_ptr<JsonFilePreferenceStore> open(const QString& path);

    std::optional<std::string> getString(std::string_view key) const override;
    std::optional<double> getDouble(std::string_view key) const override;
    std::optional<bool> getBool(std::string_view key) const override;

    void setString(std::string_view key, std::string_view value) override;
    void setDouble(std::string_view key, double value) override;
    void setBool(std::string_view key, bool value) override;

    bool flush() override;

    static constexpr int kWriteAttempts = 5;
    // What happens between two attempts; by default a pause of 100 ms.
    void setRetryPause(std::function<void()> pause) { retryPause_ = std::move(pause); }

    const QString& path() const { return path_; }
    // Where a damaged file was moved on opening, or empty.
    const QString& setAsidePath() const { return setAsidePath_; }

  private:
    explicit JsonFilePreferenceStore(QString path) : path_(std::move(path)) {}
    QJsonValue value(std::string_view key) const;
    void set(std::string_view key, QJsonValue value);
    bool write();

    QString path_;
    QString setAsidePath_;
    QJsonObject entries_;
    bool dirty_ = false;
    bool writable_ = true;  // false when a damaged file could not be moved aside
    bool failureSaid_ = false;
    std::function<void()> retryPause_;
};

}  // namespace bexel
