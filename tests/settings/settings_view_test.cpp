/*
 * Tests the settings screen and the group and server checks it relies on. The fixture builds a
 * SettingsView over Preferences backed by a MemoryStore, with a fake autostart control and a fake
 * sync status, and plays the owner: onSaved records a copy of the preferences, waits on a gate and
 * deletes the screen when the save works. Tests close a gate to hold a coroutine at that point,
 * then open it to let the rest run, so states in the middle of a save or a read can be checked.
 * Widgets are found by object name, clicked, and judged by the texts visible on the screen.
 */
#include "settings/settings_view.h"

#include "gate.h"
#include "memory_store.h"
#include "protocol/model/endpoint.h"
#include "protocol/model/ids.h"
#include "protocol/model/invite.h"
#include "qt_test_app.h"
#include "settings/settings_checks.h"
#include "settings/settings_controls.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bexel {
namespace {

// Upper case, with spaces before and a space and a tab after: the checks must accept it, and
// normalizedGroup must trim and lowercase it into kLowerGroup.
const char kUpperGroup[] = "  9F1C2A7E-3B4D-4E5F-8A6B-7C8D9E0F1A2B \t";
const char kLowerGroup[] = "9f1c2a7e-3b4d-4e5f-8a6b-7c8d9e0f1a2b";

// Records each requested autostart value and answers from fields the tests set; a nullopt
// readAnswer stands for a read that failed.
class FakeAutoStart : public AutoStartControl {
  public:
    QCoro::Task<std::optional<bool>> autoStart() override {
        // A closed readGate holds the answer back, so a test can see the screen while the read is
        // pending.
        co_await readGate.pass();
        co_return readAnswer;
    }
    QCoro::Task<bool> setAutoStart(bool enabled) override {
        // Recorded before the gate, so a save held at writeGate already shows its one write.
        writes.push_back(enabled);
        co_await writeGate.pass();
        co_return writeWorks;
    }

    std::optional<bool> readAnswer = false;
    bool writeWorks = true;
    std::vector<bool> writes;
    testing::Gate readGate;
    testing::Gate writeGate;
};

// Fixed answers that a test may change before calling refreshStatus.
class FakeStatus : public SyncStatus {
  public:
    std::string status() const override { return text; }
    bool joined() const override { return isJoined; }
    int peers() const override { return peerCount; }

    // The default text also appears as the status line in the fixed-texts test.
    std::string text = "Локальное сердце";
    bool isJoined = false;
    int peerCount = 0;
};

class SettingsViewTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite, before any screen is built.
    static void SetUpTestSuite() { testApplication("settings_tests"); }

    // The group starts empty and there is no pin; device and x are set only to check that a save
    // passes them through unchanged.
    SettingsViewTest() {
        prefs.store = &store;
        prefs.device = "d0d0d0d0-0000-4000-8000-000000000000";
        prefs.endpoint = "wss://relay.example/v1/ws";
        prefs.x = 12;
    }

    // Creates the screen as the owner would; a successful save removes it, as the owner does.
    void open(std::optional<std::string> notice = std::nullopt) {
        // view is a QPointer, so it turns null once the screen is deleted, whether by onSaved, by
        // a test or by the destructor; a later open builds a fresh screen.
        view = new SettingsView({.prefs = &prefs,
                                 .sync = &status,
                                 .autoStart = &autoStart,
                                 .onClose = [this] { ++closes; },
                                 .onSaved = [this]() -> QCoro::Task<bool> {
                                     // A copy taken at hand-over, so tests see the values the
                                     // owner got even if the screen changes prefs afterwards.
                                     savedPrefs.push_back(prefs);
                                     co_await savedGate.pass();
                                     // Deleting the screen from inside its own save callback is
                                     // what the owner does; tests then expect view to be null.
                                     if (savedWorks) delete view.data();
                                     co_return savedWorks;
                                 },
                                 .onQuit = [this] { ++quits; },
                                 .notice = std::move(notice)});
        view->resize(540, 710);
    }

    // A screen already removed leaves view null, and deleting a null pointer does nothing.
    ~SettingsViewTest() override { delete view.data(); }

    template <typename T = QWidget>
    T* find(const char* name) {
        // A missing child fails the test with its name; the null result is still returned to the
        // caller.
        T* found = view->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* groupField() { return find<QLineEdit>("groupField"); }
    QLineEdit* endpointField() { return find<QLineEdit>("endpointField"); }
    void click(const char* name) { find<QAbstractButton>(name)->click(); }
    QString messageLine() {
        auto* line = find<QLabel>("messageLine");
        // A hidden line counts as empty, so tests compare against "" both when nothing is set and
        // when the line is hidden.
        return line->isVisibleTo(view) ? line->text() : QString();
    }
    QString fieldMessage(const char* field) {
        // Each field's message label shares the object name fieldMessage and carries a "field"
        // property naming its field; only a visible one is returned.
        for (auto* label : view->findChildren<QLabel*>("fieldMessage")) {
            if (label->property("field") == field && label->isVisibleTo(view)) return label->text();
        }
        return {};
    }
    // True only when all four buttons are enabled; a running save disables all of them.
    bool saveControlsEnabled() {
        return find("closeButton")->isEnabled() && find("quitButton")->isEnabled() &&
               find("cancelButton")->isEnabled() && find("saveButton")->isEnabled();
    }

    testing::MemoryStore store;
    Preferences prefs;
    FakeAutoStart autoStart;
    FakeStatus status;
    QPointer<SettingsView> view;
    std::vector<Preferences> savedPrefs;
    // Set false to make onSaved report failure and keep the screen.
    bool savedWorks = true;
    testing::Gate savedGate;
    int closes = 0;
    int quits = 0;
};

struct FieldCase {
    const char* text;
    bool accepted;
};

// Empty and blank input is accepted as no group; a version 1 UUID, one without dashes, one with an
// extra character and non-hex text are refused.
TEST(SettingsChecks, GroupField) {
    const FieldCase cases[] = {
        {"", true},
        {"   ", true},
        {kUpperGroup, true},
        {kLowerGroup, true},
        {"9f1c2a7e-3b4d-1e5f-8a6b-7c8d9e0f1a2b", false},  // version 1
        {"9f1c2a7e3b4d4e5f8a6b7c8d9e0f1a2b", false},
        {"9f1c2a7e-3b4d-4e5f-8a6b-7c8d9e0f1a2b0", false},
        {"группа", false},
    };
    for (const auto& c : cases) {
        const auto message = checkGroup(QString::fromUtf8(c.text));
        // An empty optional means no complaint, which is the accepted case.
        EXPECT_EQ(!message, c.accepted) << c.text;
        if (message) {
            EXPECT_EQ(*message, "Нужен GUID группы в формате UUID v4");
        }
    }
    EXPECT_EQ(normalizedGroup(kUpperGroup), kLowerGroup);
}

// Only wss is accepted; a port and surrounding whitespace are allowed, while user info, a query or
// an empty field are refused.
TEST(SettingsChecks, ServerField) {
    const FieldCase cases[] = {
        {"wss://relay.example/v1/ws", true},      {"  wss://relay.example:8443/v1/ws\n", true},
        {"ws://relay.example/v1/ws", false},      {"wss://user:pw@relay.example/v1/ws", false},
        {"wss://relay.example/v1/ws?x=1", false}, {"", false},
    };
    for (const auto& c : cases) {
        const auto message = checkEndpoint(QString::fromUtf8(c.text));
        EXPECT_EQ(!message, c.accepted) << c.text;
        if (message) {
            EXPECT_EQ(*message, "Нужен адрес wss:// без пароля, параметров и фрагмента");
        }
    }
}

// Each control is changed away from its start value, so the saved copy proves every one was taken
// from the screen.
TEST_F(SettingsViewTest, SaveCopiesTheWorkingValuesAndHandsOver) {
    autoStart.readAnswer = true;
    open();
    groupField()->setText(kUpperGroup);
    endpointField()->setText("  wss://other.example/v1/ws ");
    click("chip-gold");
    // Slider position 17 is saved as size 140.
    find<QSlider>("sizeSlider")->setValue(17);
    click("lockedSwitch");
    click("reducedMotionSwitch");
    // The switch starts checked here, so the click below turns it off.
    EXPECT_TRUE(find<QAbstractButton>("quietFullscreenSwitch")->isChecked());
    click("quietFullscreenSwitch");
    click("pausedSwitch");
    // The switch starts checked from readAnswer = true, so this click asks for false.
    click("autoStartSwitch");
    click("saveButton");

    // Exactly one autostart write, with the new value.
    EXPECT_THAT(autoStart.writes, ::testing::ElementsAre(false));
    ASSERT_EQ(savedPrefs.size(), 1u);
    const Preferences& saved = savedPrefs[0];  // as the owner saw it when handed over
    EXPECT_EQ(saved.group, kLowerGroup);
    EXPECT_EQ(saved.endpoint, "wss://other.example/v1/ws");
    EXPECT_EQ(saved.theme, "gold");
    EXPECT_EQ(saved.size, 140);
    EXPECT_TRUE(saved.locked);
    EXPECT_TRUE(saved.reducedMotion);
    EXPECT_TRUE(saved.paused);
    EXPECT_FALSE(saved.quietFullscreen);
    EXPECT_EQ(saved.device, "d0d0d0d0-0000-4000-8000-000000000000");
    EXPECT_EQ(saved.x, 12);
    EXPECT_TRUE(view.isNull());  // the owner closed the screen
}

// A refused field stops the save before anything is written.
TEST_F(SettingsViewTest, AFailedCheckShowsItsMessageAndWritesNothing) {
    open();
    groupField()->setText("not a group");
    click("saveButton");
    EXPECT_EQ(fieldMessage("group"), "Нужен GUID группы в формате UUID v4");
    EXPECT_TRUE(savedPrefs.empty());
    EXPECT_TRUE(autoStart.writes.empty());
    // Preferences keep their old group: values are copied into prefs only after the checks pass.
    EXPECT_EQ(prefs.group, "");
    EXPECT_FALSE(view->saving());

    // An empty group is accepted, so the same save now goes through.
    groupField()->clear();
    click("saveButton");
    EXPECT_EQ(savedPrefs.size(), 1u);
}

// The server field sits in a collapsed section; a refused server opens it so its message can be
// seen.
TEST_F(SettingsViewTest, AnInvalidServerOpensTheCollapsedSection) {
    open();
    ASSERT_FALSE(find("serverSection")->isVisibleTo(view));
    endpointField()->setText("ws://relay.example/v1/ws");
    click("saveButton");
    EXPECT_TRUE(find("serverSection")->isVisibleTo(view));
    EXPECT_EQ(fieldMessage("endpoint"), "Нужен адрес wss:// без пароля, параметров и фрагмента");
    EXPECT_TRUE(savedPrefs.empty());
    EXPECT_EQ(prefs.endpoint, "wss://relay.example/v1/ws");
}

TEST_F(SettingsViewTest, GroupButtonsChangeOnlyTheField) {
    QGuiApplication::clipboard()->setText("before");
    open();
    click("createGroup");
    const QString created = groupField()->text();
    // A created group fills the field with a fresh id that passes isId.
    EXPECT_TRUE(isId(created.toStdString()));

    groupField()->setText(kUpperGroup);
    click("copyGroup");
    // The copied code is the field text trimmed of surrounding whitespace.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(kUpperGroup).trimmed());
    auto* message = find<BottomMessage>("bottomMessage");
    EXPECT_TRUE(message->isVisibleTo(view));
    EXPECT_EQ(message->text(), "Код скопирован. Передайте его близким.");
    // The bottom message hides after a 4000 ms timer.
    EXPECT_EQ(message->timer().interval(), 4000);
    EXPECT_TRUE(message->timer().isActive());

    // Clearing empties only the field; prefs and the owner are not touched.
    click("clearGroup");
    EXPECT_EQ(groupField()->text(), "");
    EXPECT_EQ(prefs.group, "");
    EXPECT_TRUE(savedPrefs.empty());
}

// SHA-256 of "abc".
const char kPin[] = "sha256/ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
// The group is kLowerGroup, the relay carries port 8443, and the pin is kPin percent-encoded (%2B
// for +, %3D for =).
const char kLink[] =
    "bexel://join?group=9f1c2a7e-3b4d-4e5f-8a6b-7c8d9e0f1a2b&relay=wss://203.0.113.7:8443/v1/ws"
    "&pin=sha256/ungWv48Bz%2BpBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0%3D";

// An invite fills the fields and shows what it joins, but preferences change only when the user
// saves.
TEST_F(SettingsViewTest, AnInviteFillsTheScreenAndOnlySaveStoresIt) {
    open();
    view->offerInvite(kLink);
    EXPECT_EQ(groupField()->text(), kLowerGroup);
    EXPECT_EQ(endpointField()->text(), "wss://203.0.113.7:8443/v1/ws");
    EXPECT_TRUE(find("serverSection")->isVisibleTo(view));
    auto* line = find<QLabel>("inviteLine");
    EXPECT_TRUE(line->isVisibleTo(view));
    // The line shows the relay host and the first eight characters of the pin's base64, then an
    // ellipsis.
    EXPECT_EQ(line->text(), "Присоединиться к группе на 203.0.113.7 · ключ ungWv48B…");
    EXPECT_EQ(messageLine(), "");
    // Nothing stored yet.
    EXPECT_EQ(prefs.group, "");
    EXPECT_EQ(prefs.endpoint, "wss://relay.example/v1/ws");
    EXPECT_FALSE(prefs.pin);
    EXPECT_TRUE(savedPrefs.empty());

    click("saveButton");
    ASSERT_EQ(savedPrefs.size(), 1u);
    EXPECT_EQ(savedPrefs[0].group, kLowerGroup);
    EXPECT_EQ(savedPrefs[0].endpoint, "wss://203.0.113.7:8443/v1/ws");
    // The pin saved is the invite's, decoded back to the same value as kPin.
    EXPECT_EQ(savedPrefs[0].pin, parsePin(kPin));
}

// Real key presses at the end of the field, as the invite line reacts to the user's edits.
TEST_F(SettingsViewTest, TheInviteLineGoesOnceTheUserEditsWhatItDescribes) {
    for (const char* field : {"groupField", "endpointField"}) {
        SCOPED_TRACE(field);
        open();
        view->offerInvite(kLink);
        ASSERT_TRUE(find("inviteLine")->isVisibleTo(view));
        auto* edited = find<QLineEdit>(field);
        edited->setFocus();
        QTest::keyClick(edited, Qt::Key_End);
        QTest::keyClicks(edited, "x");
        EXPECT_FALSE(find("inviteLine")->isVisibleTo(view));
        // Each field gets a fresh screen and a fresh invite.
        delete view.data();
    }
}

// An invite with only a group falls back to kDefaultEndpoint, and its line names just the host,
// with no key part.
TEST_F(SettingsViewTest, AnInviteWithoutRelayOrPinSaysSoAndCancelDropsIt) {
    prefs.pin = parsePin(kPin);
    open();
    view->offerInvite(std::string("bexel://join?group=") + kLowerGroup);
    EXPECT_EQ(endpointField()->text(), QString::fromUtf8(kDefaultEndpoint));
    const QString host = QUrl(QString::fromUtf8(kDefaultEndpoint)).host();
    EXPECT_EQ(find<QLabel>("inviteLine")->text(), "Присоединиться к группе на " + host);
    click("cancelButton");
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(savedPrefs.empty());
    EXPECT_EQ(prefs.group, "");
    // Cancel keeps the pin that was stored before the invite.
    EXPECT_EQ(prefs.pin, parsePin(kPin));
}

// A link pasted into the group field, with spaces around it, is read as an invite by the first
// save press and stored by the second.
TEST_F(SettingsViewTest, APastedLinkIsTakenOnSaveAsIfItCameFromTheDesktop) {
    open();
    groupField()->setText(QString("  ") + kLink + " ");
    click("saveButton");
    EXPECT_TRUE(savedPrefs.empty()) << "the first press only reads the link";
    EXPECT_EQ(groupField()->text(), kLowerGroup);
    EXPECT_TRUE(find("inviteLine")->isVisibleTo(view));
    click("saveButton");
    ASSERT_EQ(savedPrefs.size(), 1u);
    EXPECT_EQ(savedPrefs[0].endpoint, "wss://203.0.113.7:8443/v1/ws");
    EXPECT_EQ(savedPrefs[0].pin, parsePin(kPin));
}

// Each broken link leaves the fields, the invite line and preferences as they were and shows one
// message.
TEST_F(SettingsViewTest, ABrokenLinkSaysSoAndChangesNothing) {
    prefs.group = kLowerGroup;
    open();
    for (const char* link :
         {"bexel://join?group=nope", "bexel://join?group=x&pin=sha256/AA", "bexel:whatever"}) {
        SCOPED_TRACE(link);
        view->offerInvite(link);
        EXPECT_EQ(messageLine(), "Ссылка-приглашение повреждена. Ничего не изменено.");
        EXPECT_EQ(groupField()->text(), kLowerGroup);
        EXPECT_EQ(endpointField()->text(), "wss://relay.example/v1/ws");
        EXPECT_FALSE(find("inviteLine")->isVisibleTo(view));
    }
    // The same message comes when a broken link is pasted and saved.
    groupField()->setText("bexel://join?group=nope");
    click("saveButton");
    EXPECT_EQ(messageLine(), "Ссылка-приглашение повреждена. Ничего не изменено.");
    EXPECT_TRUE(savedPrefs.empty());
    // A good link afterwards clears the message.
    view->offerInvite(kLink);
    // Offering a good link clears the message again.
    EXPECT_EQ(messageLine(), "");
}

// The pin trusts one relay's key: typing another server saves no pin, keeping the server keeps it.
TEST_F(SettingsViewTest, ThePinStaysOnlyWithItsServer) {
    // First case: the server is unchanged, so the stored pin is saved again.
    prefs.pin = parsePin(kPin);
    open();
    click("saveButton");
    ASSERT_EQ(savedPrefs.size(), 1u);
    EXPECT_EQ(savedPrefs[0].pin, parsePin(kPin));

    // The successful save above removed the screen, so this builds a new one.
    open();
    endpointField()->setText("wss://other.example/v1/ws");
    click("saveButton");
    ASSERT_EQ(savedPrefs.size(), 2u);
    EXPECT_FALSE(savedPrefs[1].pin);

    open();
    // Third case: the pin came from the invite, and typing another server still drops it.
    view->offerInvite(kLink);
    endpointField()->setText("wss://other.example/v1/ws");
    click("saveButton");
    ASSERT_EQ(savedPrefs.size(), 3u);
    EXPECT_FALSE(savedPrefs[2].pin);
}

// The invite is built from the saved preferences, never from what is typed in the field.
TEST_F(SettingsViewTest, InviteCopiesTheLinkOfTheSavedGroup) {
    QGuiApplication::clipboard()->setText("before");
    open();
    // With no saved group the clipboard keeps its text and no message shows.
    click("inviteGroup");  // no saved group: nothing to invite to
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_FALSE(find("bottomMessage")->isVisibleTo(view));
    // No save ran, so the screen is removed by hand before the next open.
    delete view.data();

    prefs.group = kLowerGroup;
    prefs.pin = parsePin(kPin);
    open();
    groupField()->setText(QString::fromStdString(newId()));  // not saved: not the invite's
    click("inviteGroup");
    const QString link = QGuiApplication::clipboard()->text();
    // Group, endpoint and pin all come from prefs, so the link names relay and pin.
    EXPECT_EQ(link.toStdString(),
              makeInvite({kLowerGroup, "wss://relay.example/v1/ws", prefs.pin}));
    EXPECT_TRUE(link.contains("relay=") && link.contains("pin="));
    auto* message = find<BottomMessage>("bottomMessage");
    EXPECT_TRUE(message->isVisibleTo(view));
    EXPECT_EQ(message->text(), "Ссылка скопирована. Она открывает группу каждому, кто её получит.");
    EXPECT_EQ(message->timer().interval(), 4000);
    delete view.data();

    // With the default endpoint and no pin, the link carries only the group.
    prefs.endpoint = kDefaultEndpoint;
    prefs.pin.reset();
    open();
    click("inviteGroup");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("bexel://join?group=") + kLowerGroup);
}

// Text that trims to nothing is not copied and shows no message.
TEST_F(SettingsViewTest, CopyingOnlySpacesDoesNothing) {
    QGuiApplication::clipboard()->setText("before");
    open();
    groupField()->setText("   ");
    click("copyGroup");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_FALSE(find("bottomMessage")->isVisibleTo(view));
}

TEST_F(SettingsViewTest, TheBottomMessageGoesAway) {
    open();
    // isVisible reports true only for a shown window, unlike isVisibleTo, so the screen is shown
    // first.
    view->show();
    groupField()->setText(kLowerGroup);
    click("copyGroup");
    auto* message = find<BottomMessage>("bottomMessage");
    ASSERT_TRUE(message->isVisible());
    // timer() returns a const reference; restarting it at 0 fires on the next event loop pass, and
    // qWaitFor below runs events for up to 1000 ms.
    const_cast<QTimer&>(message->timer()).start(0);  // skip the wait
    EXPECT_TRUE(QTest::qWaitFor([&] { return !message->isVisible(); }, 1000));
}

// When the autostart read fails, its error outranks the notice, the switch is disabled, and save
// skips the autostart write but still hands over.
TEST_F(SettingsViewTest, AFailedAutoStartReadDisablesTheSwitchAndIsSkippedOnSave) {
    autoStart.readAnswer = std::nullopt;
    open("notice");
    EXPECT_EQ(messageLine(), "Не удалось прочитать настройку автозапуска.");  // error over notice
    EXPECT_FALSE(find("autoStartSwitch")->isEnabled());
    click("saveButton");
    EXPECT_TRUE(autoStart.writes.empty());
    EXPECT_EQ(savedPrefs.size(), 1u);
}

// The switch stays disabled until the read answers, then takes its value.
TEST_F(SettingsViewTest, TheAutoStartSwitchWaitsForTheHost) {
    autoStart.readGate.closed = true;
    autoStart.readAnswer = true;
    open();
    auto* toggle = find<QAbstractButton>("autoStartSwitch");
    EXPECT_FALSE(toggle->isEnabled());
    autoStart.readGate.open();
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(toggle->isChecked());
}

// The read answers after the screen is gone; view must stay null, which also means the late answer
// did not touch a deleted screen.
TEST_F(SettingsViewTest, AnAnswerAfterTheScreenIsGoneChangesNothing) {
    autoStart.readGate.closed = true;
    open();
    delete view.data();
    autoStart.readGate.open();
    EXPECT_TRUE(view.isNull());
}

// The autostart write comes before prefs change, so a failed write leaves them empty, turns the
// controls back on and restores the button text.
TEST_F(SettingsViewTest, AFailedAutoStartWriteLeavesPreferencesUntouched) {
    autoStart.writeWorks = false;
    open();
    groupField()->setText(kLowerGroup);
    click("saveButton");
    EXPECT_EQ(messageLine(),
              "Не удалось сохранить настройки. Проверьте разрешение автозапуска в системе.");
    EXPECT_EQ(prefs.group, "");
    EXPECT_TRUE(savedPrefs.empty());
    EXPECT_FALSE(view->saving());
    EXPECT_TRUE(saveControlsEnabled());
    EXPECT_EQ(find<QPushButton>("saveButton")->text(), "Сохранить");
}

// While a save is held at writeGate, the window and save buttons are disabled but the group
// buttons still work.
TEST_F(SettingsViewTest, WhileSavingOnlyTheFieldButtonsWork) {
    autoStart.writeGate.closed = true;
    open();
    click("saveButton");
    ASSERT_TRUE(view->saving());
    EXPECT_FALSE(find("closeButton")->isEnabled());
    EXPECT_FALSE(find("quitButton")->isEnabled());
    EXPECT_FALSE(find("cancelButton")->isEnabled());
    EXPECT_FALSE(find("saveButton")->isEnabled());
    EXPECT_EQ(find<QPushButton>("saveButton")->text(), "Сохраняем…");
    for (const char* name : {"createGroup", "copyGroup", "clearGroup"}) {
        EXPECT_TRUE(find(name)->isEnabled()) << name;
    }
    click("createGroup");
    EXPECT_FALSE(groupField()->text().isEmpty());
    // A second save while one runs writes nothing more: still one autostart write.
    view->save();  // a second save while one runs does nothing
    EXPECT_EQ(autoStart.writes.size(), 1u);

    // Opening the gate lets the save finish: onSaved runs and deletes the screen.
    autoStart.writeGate.open();
    EXPECT_EQ(savedPrefs.size(), 1u);
    EXPECT_TRUE(view.isNull());
}

// The owner failing comes after prefs were changed, so the new theme stays, with the same message
// as a failed autostart write.
TEST_F(SettingsViewTest, AFailureInsideTheOwnerKeepsTheNewValuesAndReportsIt) {
    savedWorks = false;
    open();
    click("chip-rose");
    click("saveButton");
    EXPECT_EQ(prefs.theme, "rose");  // no rollback
    EXPECT_EQ(messageLine(),
              "Не удалось сохранить настройки. Проверьте разрешение автозапуска в системе.");
    EXPECT_TRUE(saveControlsEnabled());

    // A later save clears the error as it starts.
    savedWorks = true;
    // The gate holds the second save inside onSaved, so the cleared message can be seen before it
    // ends.
    savedGate.closed = true;
    click("saveButton");
    EXPECT_EQ(messageLine(), "");
    // Lets the held save finish; it works and deletes the screen.
    savedGate.open();
}

// The notice shows when there is no error and follows each setNotice call, nullopt hiding it.
TEST_F(SettingsViewTest, TheNoticeShowsWhenThereIsNoErrorAndFollowsTheOwner) {
    const char* trayError =
        "Не удалось создать значок в трее. Настройки доступны правой кнопкой по сердцу.";
    open(trayError);
    EXPECT_EQ(messageLine(), trayError);
    view->setNotice(std::nullopt);  // the tray came
    EXPECT_EQ(messageLine(), "");
    view->setNotice(trayError);  // and went again
    EXPECT_EQ(messageLine(), trayError);
}

// The texts a user reads on `screen`, in layout order from the header down to the bottom row;
// what a collapsed or empty part holds is not shown.
void collectTexts(QLayout* layout, QWidget* screen, QStringList& texts);
// Hidden widgets are skipped with all they contain; a scroll area is read through its content
// widget, and a widget with a layout through that layout, so only leaf widgets give text.
void collectTexts(QWidget* widget, QWidget* screen, QStringList& texts) {
    if (!widget->isVisibleTo(screen)) return;
    if (auto* scroll = qobject_cast<QScrollArea*>(widget))
        return collectTexts(scroll->widget(), screen, texts);
    if (widget->layout()) return collectTexts(widget->layout(), screen, texts);
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    // A line edit contributes its placeholder in brackets, not its content.
    if (auto* field = qobject_cast<QLineEdit*>(widget)) text = "[" + field->placeholderText() + "]";
    if (!text.isEmpty()) texts << text;
}
// Visits items in layout order, descending into nested layouts, so texts come out top to bottom as
// laid out.
void collectTexts(QLayout* layout, QWidget* screen, QStringList& texts) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget()) collectTexts(item->widget(), screen, texts);
        if (item->layout()) collectTexts(item->layout(), screen, texts);
    }
}

// With the server section collapsed and no invite or message, only the fixed texts remain; 104 is
// the start size and the status line is FakeStatus's default text.
TEST_F(SettingsViewTest, FixedTextsFromTheHeaderToTheBottomRow) {
    open();
    QStringList texts;
    collectTexts(view->layout(), view, texts);
    EXPECT_EQ(texts.join(" | ").toStdString(),
              QStringList({
                              "Bexel",
                              "Маленький знак: я рядом",
                              "✕",
                              "Локальное сердце",
                              "Ближе, даже на расстоянии",
                              "Вставьте одинаковый код группы на ваших компьютерах. Нажмите на "
                              "сердце — и его увидят остальные.",
                              "GUID группы",
                              "[Создайте группу или вставьте код]",
                              "Создать группу",
                              "Копировать",
                              "Пригласить",
                              "Отключить",
                              "Код открывает доступ к группе. Делитесь им только со своими.",
                              "Ваше сердце",
                              "Рубин",
                              "Роза",
                              "Золото",
                              "Размер",
                              "104",
                              "Закрепить положение",
                              "Спокойная анимация",
                              "Без дрожания и летящих частиц",
                              "Не показывать поверх полноэкранных окон",
                              "Пауза",
                              "Запускать при входе в систему",
                              "Сервер",
                              "Выйти",
                              "Отмена",
                              "Сохранить",
                          })
                  .join(" | ")
                  .toStdString());
    EXPECT_EQ(find("closeButton")->toolTip(), "Закрыть настройки");
    // The first label among the endpoint field's siblings is its caption.
    EXPECT_EQ(find<QLineEdit>("endpointField")->parentWidget()->findChild<QLabel*>()->text(),
              "Защищённый WebSocket");
}

// The chip row lays out to height-for-width; at a width that fits two chips plus 20 pixels, the
// third chip moves to a lower line.
TEST_F(SettingsViewTest, ThemeChipsWrapOntoASecondLineWhenNarrow) {
    open();
    QWidget* row = find("themeChips");
    const auto tops = [&](int width) {
        // The layout is given a width directly, with the height it asks for at that width, then
        // each chip's top is read.
        row->layout()->setGeometry(QRect(0, 0, width, row->layout()->heightForWidth(width)));
        std::vector<int> result;
        for (const char* chip : {"chip-ruby", "chip-rose", "chip-gold"})
            result.push_back(find(chip)->geometry().top());
        return result;
    };
    const std::vector<int> wide = tops(500);
    EXPECT_EQ(wide[0], wide[1]);
    EXPECT_EQ(wide[1], wide[2]);
    const std::vector<int> narrow =
        tops(find("chip-ruby")->sizeHint().width() + find("chip-rose")->sizeHint().width() + 20);
    EXPECT_EQ(narrow[0], narrow[1]);
    EXPECT_GT(narrow[2], narrow[1]) << "the third chip goes to the next line";
    // A narrow row needs more height than a wide one.
    EXPECT_GT(row->layout()->heightForWidth(120), row->layout()->heightForWidth(500));
}

// The peer count is appended only while joined; before that the status text shows alone even with
// 3 peers.
TEST_F(SettingsViewTest, StatusLineCountsOtherDevicesOnlyWhileJoined) {
    status.text = "Подключение…";
    status.isJoined = false;
    status.peerCount = 3;
    open();
    auto* line = find<QLabel>("statusLine");
    EXPECT_EQ(line->text(), "Подключение…");
    status.text = "В группе";
    status.isJoined = true;
    view->refreshStatus();
    EXPECT_EQ(line->text(), "В группе · других устройств: 3");
}

// The preview follows the chip choice at a fixed 42 by 42, whatever the slider says.
TEST_F(SettingsViewTest, PreviewFollowsTheChipsAndNotTheSlider) {
    prefs.theme = "rose";
    open();
    auto* preview = find<PreviewBox>("preview");
    EXPECT_EQ(preview->theme(), "rose");
    EXPECT_EQ(preview->size(), QSize(42, 42));
    click("chip-gold");
    EXPECT_EQ(preview->theme(), "gold");
    // Chips act as a choice, not as toggles: clicking the checked chip leaves it checked.
    click("chip-gold");  // choosing the selected chip again keeps it
    EXPECT_TRUE(find<QAbstractButton>("chip-gold")->isChecked());
    EXPECT_FALSE(find<QAbstractButton>("chip-rose")->isChecked());
    find<QSlider>("sizeSlider")->setValue(0);
    EXPECT_EQ(preview->theme(), "gold");
    EXPECT_EQ(view->theme(), "gold");
}

// A stored size between slider steps shows rounded as 101 but is kept exactly until the slider
// moves; one step up from there gives 104.
TEST_F(SettingsViewTest, ASizeBetweenStepsStaysUntilTheSliderMoves) {
    prefs.size = 101.4;
    open();
    auto* value = find<QLabel>("sizeValue");
    EXPECT_EQ(value->text(), "101");
    EXPECT_EQ(view->size(), 101.4);
    auto* slider = find<QSlider>("sizeSlider");
    // The slider spans 17 steps.
    EXPECT_EQ(slider->maximum() - slider->minimum(), 17);
    slider->setValue(slider->value() + 1);
    EXPECT_EQ(view->size(), 104);
    EXPECT_EQ(value->text(), "104");
}

// Cancel and close both call onClose, quit calls onQuit, and none of them writes the typed group
// or autostart.
TEST_F(SettingsViewTest, CancelCloseAndQuitCallTheOwnerAndWriteNothing) {
    open();
    groupField()->setText(kLowerGroup);
    click("cancelButton");
    click("closeButton");
    click("quitButton");
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(prefs.group, "");
    EXPECT_TRUE(autoStart.writes.empty());
}

}  // namespace
}  // namespace bexel
