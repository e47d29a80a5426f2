#include "prefs/json_file_store.h"

#include "prefs/preferences.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>

namespace bexel {
namespace {

// Makes every write of more than `bytes` to a file fail while it lives, as a full disk would
// (root ignores permissions, so those cannot stand in).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &original_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = original_;
        tiny.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &tiny) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &original_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return set_; }

  private:
    rlimit original_{};
    bool set_ = false;
};

class JsonFileStoreTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("sub/preferences.json"); }

    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(dir.filePath("sub"));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readFile() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(JsonFileStoreTest, TypedValuesSurviveAReopen) {
    {
        auto store = JsonFilePreferenceStore::open(path());
        store->setString("theme", "rose");
        store->setDouble("size", 96.5);
        store->setBool("locked", true);
        ASSERT_TRUE(store->flush());
    }
    auto store = JsonFilePreferenceStore::open(path());
    EXPECT_EQ(store->getString("theme"), "rose");
    EXPECT_EQ(store->getDouble("size"), 96.5);
    EXPECT_EQ(store->getBool("locked"), true);
    // Reads of another type than stored give nothing.
    EXPECT_EQ(store->getDouble("theme"), std::nullopt);
    EXPECT_EQ(store->getString("size"), std::nullopt);
    EXPECT_EQ(store->getString("locked"), std::nullopt);
    EXPECT_EQ(store->getBool("missing"), std::nullopt);

    const QJsonObject onDisk = QJsonDocument::fromJson(readFile()).object();
    EXPECT_EQ(onDisk.value("bexel.p.theme").toString(), "rose");
}

TEST_F(JsonFileStoreTest, KeepsEntriesItDoesNotKnow) {
    writeFile(R"({"other.key": [1, 2], "bexel.p.size": 80})");
    auto store = JsonFilePreferenceStore::open(path());
    EXPECT_EQ(store->getDouble("size"), 80);
    store->setDouble("size", 90);
    ASSERT_TRUE(store->flush());
    const QJsonObject onDisk = QJsonDocument::fromJson(readFile()).object();
    EXPECT_TRUE(onDisk.value("other.key").isArray());
    EXPECT_EQ(onDisk.value("bexel.p.size").toDouble(), 90);
}

// The file holds the group code: private to this user, whatever the umask, and a file or folder
// that others could read before becomes private at the next write, which keeps it so.
TEST_F(JsonFileStoreTest, FileAndFolderArePrivateToTheUser) {
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777)
                                                                       : ~0u;
    };
    const mode_t umaskBefore = ::umask(0);
    const QString nested = dir.filePath("a/b/preferences.json");
    auto fresh = JsonFilePreferenceStore::open(nested);
    fresh->setString("group", "0f8fad5b-d9cb-469f-a165-70867728950e");
    const bool freshFlushed = fresh->flush();
    writeFile("{}");
    ::chmod(QFile::encodeName(dir.filePath("sub")).constData(), 0755);
    ::chmod(QFile::encodeName(path()).constData(), 0644);
    auto existing = JsonFilePreferenceStore::open(path());
    existing->setString("theme", "rose");
    const bool existingFlushed = existing->flush();
    const mode_t afterFirst = mode(path());
    existing->setString("theme", "gold");
    const bool rewritten = existing->flush();
    ::umask(umaskBefore);

    ASSERT_TRUE(freshFlushed && existingFlushed && rewritten);
    EXPECT_EQ(mode(nested), 0600u);
    EXPECT_EQ(mode(dir.filePath("a/b")), 0700u);
    EXPECT_EQ(mode(dir.filePath("a")), 0700u) << "missing folders above are made private too";
    EXPECT_EQ(afterFirst, 0600u) << "a readable file is tightened at the next write";
    EXPECT_EQ(mode(dir.filePath("sub")), 0700u);
    EXPECT_EQ(mode(path()), 0600u) << "the atomic rewrite keeps the mode";
    EXPECT_EQ(JsonFilePreferenceStore::open(path())->getString("theme"), "gold");
}

TEST_F(JsonFileStoreTest, DamagedFileIsSetAsideAndTheStoreStartsEmpty) {
    for (const QByteArray& damaged : {QByteArray("{\"bexel.p.theme\": "), QByteArray("[1,2]"),
                                      QByteArray("\xff\xfe garbage")}) {
        writeFile(damaged);
        auto store = JsonFilePreferenceStore::open(path());
        EXPECT_EQ(store->getString("theme"), std::nullopt);
        ASSERT_FALSE(store->setAsidePath().isEmpty());
        QFile aside(store->setAsidePath());
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), damaged);

        // The program starts from an empty record and can write again.
        const auto prefs = Preferences::load(*store);
        EXPECT_FALSE(QJsonDocument::fromJson(readFile()).object().isEmpty());
    }
    // Each damaged file kept its own copy.
    EXPECT_EQ(QDir(dir.filePath("sub")).entryList({"preferences.json.damaged-*"}).size(), 3);
}

TEST_F(JsonFileStoreTest, FailedWriteKeepsThePreviousFileAndReportsIt) {
    auto store = JsonFilePreferenceStore::open(path());
    store->setString("theme", "gold");
    ASSERT_TRUE(store->flush());
    const QByteArray before = readFile();

    bool flushed = true;
    int pauses = 0;
    store->setRetryPause([&] { ++pauses; });
    {
        const FileSizeLimit limit(16);
        ASSERT_TRUE(limit.set());
        store->setString("theme", "rose");
        flushed = store->flush();
    }
    EXPECT_FALSE(flushed);
    EXPECT_EQ(pauses, JsonFilePreferenceStore::kWriteAttempts - 1);
    EXPECT_EQ(readFile(), before);

    // The pending write goes through once writing works again.
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(JsonFilePreferenceStore::open(path())->getString("theme"), "rose");
}

// A file held a moment by another program (a virus scan on Windows): the write is tried again and
// goes through once the file is free, without a word on stderr.
TEST_F(JsonFileStoreTest, AWriteThatFailsAMomentIsTriedAgain) {
    auto store = JsonFilePreferenceStore::open(path());
    std::optional<FileSizeLimit> held(std::in_place, 16);
    ASSERT_TRUE(held->set());
    int pauses = 0;
    store->setRetryPause([&] {
        if (++pauses == 2) held.reset();
    });
    store->setString("theme", "rose");
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(JsonFilePreferenceStore::open(path())->getString("theme"), "rose");
}

// Setting what a key already holds is no change: the file keeps its bytes, also its layout.
TEST_F(JsonFileStoreTest, ValuesSetToWhatTheyHoldLeaveTheFileAlone) {
    const QByteArray compact =
        R"({"bexel.p.theme":"rose","bexel.p.size":96,"bexel.p.locked":true,"other":1})";
    writeFile(compact);
    auto store = JsonFilePreferenceStore::open(path());
    store->setString("theme", "rose");
    store->setDouble("size", 96);
    store->setBool("locked", true);
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(readFile().toStdString(), compact.toStdString());

    store->setBool("locked", false);
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(JsonFilePreferenceStore::open(path())->getBool("locked"), false);
}

// A home that cannot take a write (full, read-only) still starts the program on what it holds,
// and the file stays as it was.
TEST_F(JsonFileStoreTest, PreferencesLoadFromAFileThatCannotBeRewritten) {
    for (const QByteArray& file :
         {QByteArray(R"({"bexel.p.device":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
                     R"("bexel.p.theme":"gold"})"),
          QByteArray(R"({"bexel.p.theme":"gold"})")}) {
        writeFile(file);
        auto store = JsonFilePreferenceStore::open(path());
        Preferences prefs;
        {
            const FileSizeLimit limit(0);
            ASSERT_TRUE(limit.set());
            prefs = Preferences::load(*store);
        }
        EXPECT_EQ(prefs.theme, "gold");
        EXPECT_EQ(readFile().toStdString(), file.toStdString());
    }
}

}  // namespace
}  // namespace bexel
