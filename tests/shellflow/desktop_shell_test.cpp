// The shell wired to the real settings screen, QSystemTrayIcon (no tray on the offscreen
// platform), main state and desktop channel, with the window manager and the host faked.
#include "shellflow/desktop_shell.h"

#include "core/method_channel.h"
#include "fake_platform.h"
#include "protocol/model/ids.h"
#include "protocol/model/wire.h"
#include "qt_test_app.h"
#include "raw_relay.h"
#include "shell_fakes.h"
#include "state/sync_link.h"
#include "state_fakes.h"
#include "sync/sync_client.h"
#include "sync_test_support.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bexel {
namespace {

using ::testing::Contains;

class DesktopShellTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testApplication("shellflow_tests"); }

    DesktopShellTest() {
        prefs.store = &store;
        prefs.device = "d0d0d0d0-0000-4000-8000-000000000000";
        prefs.endpoint = "wss://relay.example/v1/ws";
        windows.geometry = {100, 200, 440, 440};
        host.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            log.push_back("host " + call.method);
            if (call.method == "getAutoStart" && autoStartReadable) {
                result.success(Value(false));
            } else if (call.method == "getAutoStart") {
                result.error("startup", "Cannot read");
            } else {
                result.success();
            }
        });
        window.resize(440, 440);
        shell.attachState(state);
    }

    ~DesktopShellTest() override { state.end(); }

    void openSettings() {
        state.secondaryClick();
        ASSERT_NE(shell.settingsView(), nullptr);
    }
    template <typename T = QWidget>
    T* inSettings(const char* name) {
        return shell.settingsView()->findChild<T*>(name);
    }

    CallLog log;
    testing::MemoryStore store{log};
    Preferences prefs;
    FakeWindowManager windows{log};
    Messenger messenger;
    MethodChannel host{messenger, kDesktopChannelName};
    MethodChannel appSide{messenger, kDesktopChannelName};
    PlatformBridge bridge{appSide, windows};
    bool autoStartReadable = true;
    QWidget window;
    QWidget* scene = new QWidget(&window);
    DesktopShell shell{{prefs, windows, bridge, window, *scene, BEXEL_SOURCE_DIR}};
    testing::FakeGroupLink* link = nullptr;
    bool realLink = false;  // the real SyncClient in place of the fake
    BexelAppState state{
        prefs,
        {.makeFrameClock =
             [this](FrameClock::Tick tick) {
                 return std::make_unique<testing::FakeFrameClock>(std::move(tick), log);
             },
         .makeGroupLink = [this](GroupLink::BeatCallback onBeat,
                                 GroupLink::ChangeCallback onChange) -> std::unique_ptr<GroupLink> {
             if (realLink) return syncClientLinks()(std::move(onBeat), std::move(onChange));
             auto made = std::make_unique<testing::FakeGroupLink>(std::move(onBeat),
                                                                  std::move(onChange), log);
             link = made.get();
             return made;
         },
         .shell = &shell}};
};

TEST_F(DesktopShellTest, WithoutATrayARightClickOpensSettingsWithTheNotice) {
    state.start();
    link->statusText = "В группе";
    link->isJoined = true;
    link->peerCount = 2;
    ASSERT_TRUE(shell.flow().trayError());
    openSettings();
    EXPECT_TRUE(state.settingsOpen());
    EXPECT_EQ(windows.geometry.size(), QSize(540, 710));
    EXPECT_EQ(shell.settingsView()->parentWidget(), &window);
    EXPECT_FALSE(scene->isVisibleTo(&window));
    EXPECT_EQ(inSettings<QLabel>("messageLine")->text(),
              "Не удалось создать значок в трее. Настройки доступны правой кнопкой по сердцу.");
    EXPECT_EQ(inSettings<QLabel>("statusLine")->text(), "В группе · других устройств: 2");
}

TEST_F(DesktopShellTest, SavingStoresReconnectsAndReturnsToTheEmblem) {
    state.start();
    openSettings();
    log.clear();
    inSettings<QLineEdit>("groupField")->setText("A1A1A1A1-0000-4000-8000-000000000000");
    inSettings<QAbstractButton>("saveButton")->click();
    EXPECT_THAT(log, Contains("host setAutoStart"));
    EXPECT_THAT(log, Contains("save"));
    EXPECT_THAT(log, Contains("configure d0d0d0d0-0000-4000-8000-000000000000 "
                              "wss://relay.example/v1/ws a1a1a1a1-0000-4000-8000-000000000000"));
    EXPECT_FALSE(state.settingsOpen());
    EXPECT_EQ(windows.geometry, QRect(100, 200, 440, 440));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shell.settingsView(), nullptr);
    EXPECT_EQ(window.findChild<SettingsView*>(), nullptr);
    EXPECT_TRUE(scene->isVisibleTo(&window));
}

// A link from the desktop opens the screen filled from it, or refills the open one; only
// "Сохранить" reconnects, with the link's pin.
TEST_F(DesktopShellTest, ALinkOpensTheSettingsFilledAndOnlySaveTakesIt) {
    const std::string group = "a1a1a1a1-0000-4000-8000-000000000000";
    const std::string link = "bexel://join?group=" + group +
                             "&relay=wss://203.0.113.7/v1/ws"
                             "&pin=sha256/ungWv48Bz%2BpBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0%3D";
    state.start();
    log.clear();
    shell.offerInvite(link);
    ASSERT_NE(shell.settingsView(), nullptr);
    EXPECT_TRUE(state.settingsOpen());
    EXPECT_EQ(inSettings<QLineEdit>("groupField")->text().toStdString(), group);
    EXPECT_EQ(inSettings<QLineEdit>("endpointField")->text(), "wss://203.0.113.7/v1/ws");
    for (const std::string& entry : log) EXPECT_FALSE(entry.starts_with("configure")) << entry;
    EXPECT_EQ(prefs.group, "");

    // Another link while the screen shows replaces what the first filled in.
    const std::string other = "b2b2b2b2-0000-4000-8000-000000000000";
    shell.offerInvite("bexel://join?group=" + other);
    EXPECT_EQ(inSettings<QLineEdit>("groupField")->text().toStdString(), other);
    shell.offerInvite(link);
    inSettings<QAbstractButton>("saveButton")->click();
    EXPECT_THAT(log, Contains("configure d0d0d0d0-0000-4000-8000-000000000000 "
                              "wss://203.0.113.7/v1/ws " +
                              group + " sha256/ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
    EXPECT_EQ(prefs.group, group);
}

TEST_F(DesktopShellTest, ASecondStartWithoutALinkBringsTheEmblemOrTheSettingsBack) {
    state.start();
    ASSERT_TRUE(shell.flow().trayError());  // no tray here: the settings are the way in
    shell.showYourself();
    EXPECT_TRUE(state.settingsOpen());
}

TEST_F(DesktopShellTest, AnUnreadableAutoStartReachesTheScreen) {
    autoStartReadable = false;
    state.start();
    openSettings();
    EXPECT_EQ(inSettings<QLabel>("messageLine")->text(),
              "Не удалось прочитать настройку автозапуска.");
    EXPECT_FALSE(inSettings("autoStartSwitch")->isEnabled());
}

TEST_F(DesktopShellTest, CloseRequestsLeaveSettingsThenHideTheEmblem) {
    state.start();
    openSettings();
    emit windows.closeRequested();
    EXPECT_FALSE(state.settingsOpen());
    EXPECT_TRUE(state.visible());
    emit windows.closeRequested();
    EXPECT_FALSE(state.visible());
    EXPECT_FALSE(windows.visible);
}

TEST_F(DesktopShellTest, QuitFromTheSettingsScreenEndsInOrder) {
    state.start();
    openSettings();
    log.clear();
    inSettings<QAbstractButton>("quitButton")->click();
    EXPECT_TRUE(state.quitting());
    EXPECT_THAT(log, ::testing::ElementsAre("save", "dispose", "window setPreventClose false",
                                            "window destroy"));
    state.end();
    EXPECT_EQ(std::count(log.begin(), log.end(), "dispose"), 1);
}

// The end of the window ends the program: quitting lets the relay connection leave first, with
// its close frame, and waits for the relay's close.
TEST_F(DesktopShellTest, QuitLeavesTheRelayBeforeTheWindowGoes) {
    testing::TestCerts certs;
    ASSERT_TRUE(certs.ok());
    testing::RawRelay relay(certs);
    qputenv(kCaFileVariable, certs.ca().toUtf8());
    realLink = true;
    prefs.endpoint = relay.endpoint().toStdString();
    prefs.group = newId();
    state.start();
    ASSERT_TRUE(relay.waitForRequest());
    relay.write(relay.switching());
    ASSERT_TRUE(relay.waitForFrames(1));  // the join
    std::string answer;
    websocket::appendFrame(answer, websocket::Opcode::text, encodeJoined(0, 0));
    relay.write(answer);
    ASSERT_TRUE(testing::waitUntil([&] { return state.sync().joined(); }));

    openSettings();
    log.clear();
    inSettings<QAbstractButton>("quitButton")->click();
    ASSERT_TRUE(relay.waitForFrames(2));
    EXPECT_EQ(relay.frames()[1],
              (websocket::FrameSeen{websocket::FrameReader::Kind::close, "", 0}));
    testing::runFor(std::chrono::milliseconds(100));
    EXPECT_THAT(log, ::testing::Not(Contains("window destroy")));

    std::string close;
    websocket::appendFrame(close, websocket::Opcode::close, {});
    relay.write(close);
    relay.end();
    EXPECT_TRUE(testing::waitUntil(
        [&] { return std::count(log.begin(), log.end(), "window destroy") == 1; }));
    EXPECT_TRUE(relay.waitForEnd());
}

// The host turns SIGTERM and the end of the session into the application's quit request: it
// ends as the tray's quit does, with a move still in its 300 ms stored, and never as Qt's quit,
// which closes the windows (and a close request only hides the emblem). Asked again meanwhile,
// nothing more happens; the loop ends here once the window is destroyed, as the host's does.
TEST_F(DesktopShellTest, TheApplicationsQuitRequestQuitsAsTheTrayDoes) {
    state.start();
    windows.geometry.moveTopLeft({300, 50});
    emit windows.moved();
    log.clear();
    // The request arrives at once: Windows may end the process as soon as WM_ENDSESSION, whose
    // handling in Qt asks for the quit, returns; by then the preferences are stored.
    bool storedAtOnce = false;
    QTimer::singleShot(0, [&] {
        QCoreApplication::quit();
        storedAtOnce = !log.empty() && log.front() == "save";
        QCoreApplication::quit();
    });
    QTimer poll;
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Once the window has gone, the host ends the loop with a quit request of its own (on
        // Windows, Qt turns the WM_QUIT that follows the window's end into one): it gets through.
        if (std::count(log.begin(), log.end(), "window destroy")) QCoreApplication::quit();
        if (deadline.hasExpired()) QCoreApplication::exit(1);
    });
    poll.start(10);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit request after the window's end was held";
    EXPECT_TRUE(storedAtOnce);
    EXPECT_TRUE(state.quitting());
    EXPECT_THAT(log, ::testing::ElementsAre("save", "dispose", "window setPreventClose false",
                                            "window destroy"));
    EXPECT_EQ(prefs.x, 300);
    EXPECT_EQ(prefs.y, 50);
    EXPECT_TRUE(state.visible());
}

TEST_F(DesktopShellTest, MovesReachThePreferencesThroughTheWindowManager) {
    state.start();
    windows.geometry.moveTopLeft({300, 50});
    emit windows.moved();
    // The real 300 ms timer: wait for the store, not for a fixed time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return prefs.x.has_value(); }, 5000));
    EXPECT_EQ(prefs.x, 300);
    EXPECT_EQ(prefs.y, 50);
}

}  // namespace
}  // namespace bexel
