#include "i18n/language.h"
#include "i18n/translations.h"

#include "memory_store.h"
#include "qt_test_app.h"
#include "settings/settings_checks.h"
#include "settings/settings_controls.h"
#include "settings/settings_view.h"
#include "shellflow/shell_ports.h"
#include "tray/tray_menu.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

namespace bexel {
namespace {

TEST(Language, FirstOfTheUsersLanguagesThatBexelHasElseEnglish) {
    const QStringList available = {"en", "ru"};
    struct Case {
        QStringList uiLanguages;
        const char* chosen;
    };
    const Case cases[] = {
        {{"ru-RU"}, "ru"},
        {{"de-DE", "ru-RU"}, "ru"},
        {{"en-GB", "ru"}, "en"},
        {{"ru_UA", "en"}, "ru"},
        {{"RU"}, "ru"},
        {{"sr-Latn-RS", "ru-Cyrl-RU"}, "ru"},
        {{"fr"}, "en"},
        {{"C"}, "en"},
        {{}, "en"},
        {{"rus", "uk-UA"}, "en"},  // three letters are another language
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseLanguage(c.uiLanguages, available).toStdString(), c.chosen)
            << c.uiLanguages.join(',').toStdString();
    }
    // A language is what the catalogs bring: one more file, one more language.
    EXPECT_EQ(chooseLanguage({"de-AT", "ru"}, {"de", "en", "ru"}).toStdString(), "de");
}

class Translations : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testApplication("i18n_tests"); }
    ~Translations() override { installTranslations("ru"); }
};

TEST_F(Translations, BothCatalogsAreBuiltIn) {
    QStringList languages = availableLanguages();
    languages.sort();
    EXPECT_EQ(languages, QStringList({"en", "ru"}));
    EXPECT_TRUE(installTranslations("en"));
    EXPECT_TRUE(installTranslations("ru"));
    EXPECT_FALSE(installTranslations("xx"));
}

// The tray menu in each language, the peer count with its plural forms: Russian keeps the
// specified texts, whatever the count.
TEST_F(Translations, TrayMenuInEachLanguage) {
    struct Case {
        const char* language;
        std::vector<std::string> labels;
        std::vector<std::string> statusLines;  // with 0, 1, 2 and 5 other devices
    };
    const Case cases[] = {
        {"ru",
         {"Синхронизировать…", "Скрыть сердце", "Пауза", "Закрепить положение",
          "Оформление и настройки…", "Выход"},
         {"В группе · рядом 0", "В группе · рядом 1", "В группе · рядом 2", "В группе · рядом 5"}},
        {"en",
         {"Sync…", "Hide the heart", "Pause", "Lock position", "Look and settings…", "Quit"},
         {"In the group · 0 nearby", "In the group · 1 nearby", "In the group · 2 nearby",
          "In the group · 5 nearby"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(installTranslations(c.language));
        std::vector<std::string> labels;
        for (const MenuItem& item : trayMenu({.status = "В группе", .joined = true})) {
            if (item.type != MenuItemType::separator && item.key != "status")
                labels.push_back(item.label);
        }
        EXPECT_EQ(labels, c.labels) << c.language;
        std::vector<std::string> lines;
        for (int peers : {0, 1, 2, 5}) lines.push_back(trayStatusLine("В группе", true, peers));
        EXPECT_EQ(lines, c.statusLines) << c.language;
    }
}

class FakeAutoStart : public AutoStartControl {
  public:
    QCoro::Task<std::optional<bool>> autoStart() override { co_return false; }
    QCoro::Task<bool> setAutoStart(bool) override { co_return true; }
};

class FakeStatus : public SyncStatus {
  public:
    std::string status() const override { return "Нет связи · эффект остаётся локальным"; }
    bool joined() const override { return joined_; }
    int peers() const override { return peers_; }

    bool joined_ = true;
    int peers_ = 2;
};

class SettingsTexts : public Translations {
  protected:
    // The screen as the program shows it, in `language`, at the settings window's size.
    void open(const char* language, std::optional<std::string> notice = std::nullopt) {
        installTranslations(language);
        prefs.store = &store;
        view = new SettingsView({.prefs = &prefs,
                                 .sync = &status,
                                 .autoStart = &autoStart,
                                 .onClose = [] {},
                                 .onSaved = []() -> QCoro::Task<bool> { co_return false; },
                                 .onQuit = [] {},
                                 .notice = std::move(notice)});
        view->resize(kSettingsWindowWidth, kSettingsWindowHeight);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }
    ~SettingsTexts() override { delete view.data(); }

    QString text(const char* name) {
        auto* widget = view->findChild<QWidget*>(name);
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
        return {};
    }

    // Every text on the screen that does not fit its place: a line cut at the side, or wrapped
    // lines cut at the bottom.
    std::vector<std::string> cutTexts() {
        QCoreApplication::processEvents();
        std::vector<std::string> cut;
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(view)) continue;
            QString shown;
            bool fits = true;
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                shown = label->text();
                fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                         : label->width() >= label->sizeHint().width();
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                shown = button->text();
                fits = button->width() >= button->sizeHint().width();
            }
            // Within its own box, and that box within the screen's width: nothing cut at a side by
            // the scroll area or the window (a part scrolled out of sight below is no cut).
            const QRegion visible = widget->visibleRegion();
            if (!visible.isEmpty() && visible.boundingRect().width() < widget->width())
                fits = false;
            if (!fits) cut.push_back(shown.toStdString());
        }
        return cut;
    }

    testing::MemoryStore store;
    Preferences prefs;
    FakeAutoStart autoStart;
    FakeStatus status;
    QPointer<SettingsView> view;
};

TEST_F(SettingsTexts, ShownInEachLanguageWithThePeerCountsPluralForms) {
    struct Case {
        const char* language;
        int peers;
        const char* statusLine;
        const char* heading;
        const char* save;
    };
    const Case cases[] = {
        {"ru", 1, "Нет связи · эффект остаётся локальным · других устройств: 1",
         "Ближе, даже на расстоянии", "Сохранить"},
        {"ru", 2, "Нет связи · эффект остаётся локальным · других устройств: 2",
         "Ближе, даже на расстоянии", "Сохранить"},
        {"ru", 5, "Нет связи · эффект остаётся локальным · других устройств: 5",
         "Ближе, даже на расстоянии", "Сохранить"},
        {"en", 1, "Offline · the effect stays local · 1 other device", "Close, even when apart",
         "Save"},
        {"en", 2, "Offline · the effect stays local · 2 other devices", "Close, even when apart",
         "Save"},
    };
    for (const Case& c : cases) {
        status.peers_ = c.peers;
        open(c.language);
        EXPECT_EQ(text("statusLine"), c.statusLine) << c.language;
        EXPECT_EQ(text("heading"), c.heading) << c.language;
        EXPECT_EQ(text("saveButton"), c.save) << c.language;
        delete view.data();
    }
}

// The settings window's fixed width holds every text in each language, with the messages that
// can show at once: the notice, both fields' checks and the longest error. Run at 100 % and at
// 200 % (QT_SCALE_FACTOR) by ctest.
TEST_F(SettingsTexts, EveryTextFitsTheFixedWidthInEachLanguage) {
    for (const char* language : {"ru", "en"}) {
        open(language, trayText(kTrayError));
        view->findChild<QAbstractButton*>("serverToggle")->setChecked(true);
        view->findChild<QLineEdit*>("groupField")->setText("not a group");
        view->findChild<QLineEdit*>("endpointField")->setText("http://relay");
        view->save();  // fails on both fields
        view->findChild<QLabel*>("messageLine")
            ->setText(QCoreApplication::translate("bexel::SettingsView", kSaveError));
        EXPECT_EQ(cutTexts(), std::vector<std::string>()) << language;
        // The window keeps its width: no text made it wider.
        EXPECT_EQ(view->width(), kSettingsWindowWidth) << language;
        EXPECT_LE(view->minimumSizeHint().width(), kSettingsWindowWidth) << language;
        delete view.data();
    }
}

}  // namespace
}  // namespace bexel
