/*
 * Tests ShellFlow against the fakes, with a VirtualClock driving its timers so the 300 ms move
 * delay is stepped by hand. The fixture attaches the flow in its constructor, and all fakes and
 * the memory store log into one CallLog. The tests assert the exact order of outside calls for
 * tray setup, menu choices, switching between emblem and settings, staying quiet behind a
 * full-screen window, storing moves, saving settings and quitting. Sequences are coroutines: run()
 * requires them to finish at once, while tests with a closed gate hold one in the middle.
 */
#include "shellflow/shell_flow.h"

#include "qt_test_app.h"
#include "shell_fakes.h"
#include "virtual_clock.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bexel {
namespace {

using namespace std::chrono_literals;
using namespace bexel::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ShellFlowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testApplication("shellflow_tests"); }

    // The store is attached to the preferences before attach(). Size 104 is the figure that the
    // emblem and settings mode calls log.
    ShellFlowTest() {
        prefs.store = &store;
        prefs.device = "d0d0d0d0-0000-4000-8000-000000000000";
        prefs.endpoint = "wss://relay.example/v1/ws";
        prefs.size = 104;
        flow.attach();
    }

    // Starts the tray and forgets the calls made so far.
    void startTray() {
        // setupTray's own calls are cleared, so later expectations list only what the test itself
        // causes.
        flow.setupTray();
        log.clear();
    }

    // Runs a sequence that the fakes complete at once.
    static void run(QCoro::Task<> task) {
        // The wrapper runs straight away up to its first real suspension. done is true on return
        // only if nothing in the sequence waited, and otherwise the assertion fails.
        bool done = false;
        [](QCoro::Task<> t, bool& d) -> QCoro::Task<> {
            co_await std::move(t);
            d = true;
        }(std::move(task), done);
        ASSERT_TRUE(done) << "the sequence is still waiting";
    }

    // Goes through the listener the flow registered with the tray, as a real menu pick would, so
    // attach() must have run.
    void choose(const std::string& key) { tray.listener->trayItemChosen(key); }

    CallLog log;
    MemoryStore store{log};
    Preferences prefs;
    FakeWindow window{log};
    FakeBridge bridge{log, window};
    FakeTray tray{log};
    FakeSync sync{log};
    FakeScene scene{log};
    // Starts at time 0, and timers fire only inside advance().
    VirtualClock timers{0};
    // Built from references to the members above, which is why those members are declared first.
    ShellFlow flow{{prefs, window, bridge, tray, sync, scene, timers}};
};

// The status item is disabled and shows the sync status together with the peer count. The menu has
// nine items.
TEST_F(ShellFlowTest, SetsUpTheTrayWithIconTooltipAndMenu) {
    sync.statusText = "В группе";
    sync.isJoined = true;
    sync.peerCount = 2;
    flow.setupTray();
    EXPECT_THAT(log, ElementsAre("tray icon assets/tray.ico"));
    EXPECT_EQ(tray.tooltip, "Bexel · маленький знак внимания");
    ASSERT_EQ(tray.menu.size(), 9u);
    EXPECT_EQ(tray.item("status").label, "В группе · рядом 2");
    EXPECT_FALSE(tray.item("status").enabled);
    EXPECT_FALSE(flow.trayError());
}

// With no tray, the notice is set, menu() reports false and setMenu is never called.
TEST_F(ShellFlowTest, WithoutATraySetsTheTrayErrorAndBuildsNoMenu) {
    tray.available = false;
    flow.setupTray();
    EXPECT_EQ(flow.trayError(),
              "Не удалось создать значок в трее. Настройки доступны правой кнопкой по сердцу.");
    EXPECT_FALSE(flow.menu());
    EXPECT_EQ(tray.menuBuilds, 0);
}

// trayChanged fires on every change of availability: once when the tray comes, once when it goes,
// and once when it returns, three in all.
TEST_F(ShellFlowTest, ATrayThatComesLaterGetsTheIconAndEndsTheNotice) {
    tray.available = false;
    flow.setupTray();
    ASSERT_TRUE(flow.trayError());
    int changes = 0;
    QObject::connect(&flow, &ShellFlow::trayChanged, [&] { ++changes; });

    tray.available = true;
    tray.listener->trayAvailabilityChanged(true);
    EXPECT_FALSE(flow.trayError());
    EXPECT_EQ(tray.tooltip, "Bexel · маленький знак внимания");
    EXPECT_EQ(tray.menu.size(), 9u);
    EXPECT_EQ(changes, 1);

    // The panel quits, then starts again.
    tray.available = false;
    tray.listener->trayAvailabilityChanged(false);
    EXPECT_EQ(flow.trayError(),
              "Не удалось создать значок в трее. Настройки доступны правой кнопкой по сердцу.");
    EXPECT_FALSE(flow.menu()) << "no menu for an icon that went with its tray";
    tray.available = true;
    log.clear();
    tray.listener->trayAvailabilityChanged(true);
    EXPECT_THAT(log, ElementsAre("tray icon assets/tray.ico"));
    EXPECT_FALSE(flow.trayError());
    EXPECT_TRUE(flow.menu());
    EXPECT_EQ(changes, 3);
}

// Once quit has run, a tray that appears gets no calls at all.
TEST_F(ShellFlowTest, ATrayThatComesDuringQuitGetsNoIcon) {
    tray.available = false;
    flow.setupTray();
    run(flow.quit());
    log.clear();
    tray.available = true;
    tray.listener->trayAvailabilityChanged(true);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_FALSE(flow.menu());
}

TEST_F(ShellFlowTest, APressOnTheIconPopsUpTheMenu) {
    startTray();
    tray.listener->trayPressed();
    EXPECT_THAT(log, ElementsAre("pop up menu"));
}

// menu() reads the sync status at the moment it is called, so the new text shows without any other
// event.
TEST_F(ShellFlowTest, SyncChangesReachTheStatusLine) {
    startTray();
    sync.statusText = "Подключение…";
    flow.menu();
    EXPECT_EQ(tray.item("status").label, "Подключение…");
}

// Each pass sets the tray up again and closes settings, so the second key also starts from the
// emblem.
TEST_F(ShellFlowTest, SyncAndSettingsItemsBothOpenSettings) {
    for (const char* key : {"sync", "settings"}) {
        SCOPED_TRACE(key);
        startTray();
        choose(key);
        EXPECT_TRUE(flow.settingsOpen());
        run(flow.closeSettings());
        EXPECT_FALSE(flow.settingsOpen());
    }
}

// Pause clears the bursts and then saves; lock only saves. A second pause turns the flag and its
// check mark off again.
TEST_F(ShellFlowTest, PauseAndLockFlipClearSaveAndRebuildTheMenu) {
    startTray();
    choose("pause");
    EXPECT_TRUE(prefs.paused);
    EXPECT_THAT(log, ElementsAre("clear bursts", "save"));
    EXPECT_TRUE(tray.item("pause").checked);
    EXPECT_EQ(store.getBool("paused"), true);

    log.clear();
    choose("lock");
    EXPECT_TRUE(prefs.locked);
    EXPECT_THAT(log, ElementsAre("save"));  // the lock leaves the bursts alone
    EXPECT_TRUE(tray.item("lock").checked);
    EXPECT_EQ(store.getBool("locked"), true);

    choose("pause");
    EXPECT_FALSE(prefs.paused);
    EXPECT_FALSE(tray.item("pause").checked);
}

// The new value and its check mark stay even though the store fails, and no error is shown.
TEST_F(ShellFlowTest, AFailedSaveOfAToggleIsNotReported) {
    startTray();
    store.failing = true;
    choose("pause");
    EXPECT_TRUE(prefs.paused);
    EXPECT_TRUE(tray.item("pause").checked);
}

// Keys must match exactly: a disabled item's key, an empty key, a label and a key with a trailing
// space all do nothing.
TEST_F(ShellFlowTest, UnknownKeysDoNothing) {
    startTray();
    for (const char* key : {"status", "", "Пауза", "quit "}) choose(key);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_FALSE(flow.quitting());
}

// Hiding logs the scene, then the window, then the bursts. Showing again uses the unfocused show,
// and the item's label follows the state.
TEST_F(ShellFlowTest, VisibleItemHidesAndShowsWithoutFocus) {
    startTray();
    choose("visible");
    EXPECT_FALSE(flow.visible());
    EXPECT_THAT(log, ElementsAre("hidden", "hide", "clear bursts"));
    EXPECT_EQ(tray.item("visible").label, "Показать сердце");

    log.clear();
    choose("visible");
    EXPECT_TRUE(flow.visible());
    EXPECT_THAT(log, ElementsAre("visible", "show inactive", "clear bursts"));
    EXPECT_EQ(tray.item("visible").label, "Скрыть сердце");
}

// Opening logs mode with the current size, resizes to 540x710, centres, clears the bursts,
// switches the scene and shows the window with focus. The emblem's bounds are kept from before the
// resize.
TEST_F(ShellFlowTest, OpenAndCloseSettingsFromTheShownEmblem) {
    startTray();
    run(flow.openSettings());
    EXPECT_THAT(log, ElementsAre("mode settings 104", "resize 540x710", "centre", "clear bursts",
                                 "scene settings", "show focused"));
    EXPECT_TRUE(flow.settingsOpen());
    EXPECT_FALSE(flow.switching());
    EXPECT_EQ(flow.emblemBounds(), (WindowBounds{100, 200, 440, 440}));

    log.clear();
    // Closing runs the opening's steps in reverse, restoring the kept bounds. The mode call uses
    // the size as it is now in the preferences, so 120 rather than 104.
    prefs.size = 120;  // changed on the settings screen
    run(flow.closeSettings());
    EXPECT_THAT(log,
                ElementsAre("scene emblem", "resize 440x440", "move 100,200", "mode emblem 120"));
    EXPECT_EQ(window.current, (WindowBounds{100, 200, 440, 440}));
    EXPECT_FALSE(flow.settingsOpen());
    EXPECT_FALSE(flow.switching());
    EXPECT_EQ(flow.emblemBounds(), (WindowBounds{100, 200, 440, 440}));  // kept afterwards
}

// Settings opened while the emblem is hidden show the window. Closing hides it again, and
// visible() stays false.
TEST_F(ShellFlowTest, SettingsOpenedWhileHiddenHideTheWindowAgainOnClose) {
    startTray();
    choose("visible");
    log.clear();
    run(flow.openSettings());
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(log.back(), "show focused");
    log.clear();
    run(flow.closeSettings());
    EXPECT_THAT(log, ElementsAre("scene emblem", "resize 440x440", "move 100,200",
                                 "mode emblem 104", "hide"));
    EXPECT_FALSE(flow.visible());
    EXPECT_EQ(tray.item("visible").label, "Показать сердце");
}

// A second open makes no mode, resize or scene call; it only brings the window to the front with
// focus.
TEST_F(ShellFlowTest, OpeningOpenSettingsOnlyBringsThemToTheFront) {
    run(flow.openSettings());
    log.clear();
    run(flow.openSettings());
    EXPECT_THAT(log, ElementsAre("show focused"));
}

// The closed gate holds the opening inside mode(). While it waits, further opens, closes and moves
// log nothing and start no timer; `opening` keeps the held task until the gate opens.
TEST_F(ShellFlowTest, SwitchingIgnoresFurtherSwitchesAndMoves) {
    bridge.gate.closed = true;
    auto opening = flow.openSettings();  // waits in mode()
    EXPECT_TRUE(flow.switching());
    log.clear();
    run(flow.openSettings());
    run(flow.closeSettings());
    window.listener->windowMoved();
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(timers.pending(), 0);

    bridge.gate.open();
    EXPECT_TRUE(flow.settingsOpen());
    EXPECT_FALSE(flow.switching());
}

// The mode failure reaches the awaiting coroutine as the exception. Switching is cleared and
// settings stay closed, so a later open works.
TEST_F(ShellFlowTest, AFailingStepClearsSwitchingAndPassesTheFailureOn) {
    bridge.failMode = true;
    bool failed = false;
    [](ShellFlow& f, bool& failedOut) -> QCoro::Task<> {
        try {
            co_await f.openSettings();
        } catch (const std::runtime_error&) {
            failedOut = true;
        }
    }(flow, failed);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(flow.switching());
    EXPECT_FALSE(flow.settingsOpen());

    bridge.failMode = false;
    run(flow.openSettings());
    EXPECT_TRUE(flow.settingsOpen());
}

// The whole close sequence runs before the hide steps.
TEST_F(ShellFlowTest, VisibleItemInSettingsClosesThemFirst) {
    startTray();
    run(flow.openSettings());
    log.clear();
    choose("visible");
    EXPECT_FALSE(flow.settingsOpen());
    EXPECT_FALSE(flow.visible());
    EXPECT_THAT(log, ElementsAre("scene emblem", "resize 440x440", "move 100,200",
                                 "mode emblem 104", "hidden", "hide", "clear bursts"));
}

// In the emblem, a close request hides it. In settings, it only leaves them: the emblem stays
// visible, back at its kept bounds.
TEST_F(ShellFlowTest, CloseRequestHidesTheEmblemOrLeavesSettings) {
    startTray();
    window.listener->closeRequested();
    EXPECT_FALSE(flow.visible());
    EXPECT_EQ(tray.item("visible").label, "Показать сердце");

    choose("visible");
    run(flow.openSettings());
    window.listener->closeRequested();
    EXPECT_FALSE(flow.settingsOpen());
    EXPECT_TRUE(flow.visible());
    EXPECT_EQ(window.current, (WindowBounds{100, 200, 440, 440}));
}

// Quiet hides the window while visible() and the tray label keep the user's choice. A repeated
// true does nothing, and false shows the window before quiet ends.
TEST_F(ShellFlowTest, AFullScreenWindowHidesTheEmblemUntilItGoes) {
    startTray();
    run(flow.fullscreenChanged(true));
    EXPECT_TRUE(flow.quiet());
    EXPECT_THAT(log, ElementsAre("quiet", "hide"));
    EXPECT_TRUE(flow.visible());
    EXPECT_EQ(tray.item("visible").label, "Скрыть сердце") << "the tray keeps the user's choice";

    log.clear();
    run(flow.fullscreenChanged(true));
    EXPECT_THAT(log, IsEmpty());
    run(flow.fullscreenChanged(false));
    // Shown first, so that the held beat plays where it can be seen.
    EXPECT_THAT(log, ElementsAre("show inactive", "not quiet"));
    EXPECT_EQ(window.current, (WindowBounds{100, 200, 440, 440})) << "back in its place";
}

// With quietFullscreen off, neither change reaches the scene or the window.
TEST_F(ShellFlowTest, WithTheSwitchOffAFullScreenWindowChangesNothing) {
    startTray();
    prefs.quietFullscreen = false;
    run(flow.fullscreenChanged(true));
    run(flow.fullscreenChanged(false));
    EXPECT_FALSE(flow.quiet());
    EXPECT_THAT(log, IsEmpty());
}

// Only quiet is toggled; the window is never shown, because the user hid it.
TEST_F(ShellFlowTest, AnEmblemTheUserHidStaysHiddenThroughAFullScreenWindow) {
    startTray();
    choose("visible");
    log.clear();
    run(flow.fullscreenChanged(true));
    run(flow.fullscreenChanged(false));
    EXPECT_THAT(log, ElementsAre("quiet", "not quiet"));
    EXPECT_FALSE(window.shown);
    EXPECT_EQ(tray.item("visible").label, "Показать сердце");
}

// Showing while quiet updates the scene, the bursts and the label, but the window waits until the
// full-screen window goes.
TEST_F(ShellFlowTest, ShowingTheEmblemWhileQuietWaitsForTheFullScreenWindowToGo) {
    startTray();
    choose("visible");
    run(flow.fullscreenChanged(true));
    log.clear();
    choose("visible");
    EXPECT_THAT(log, ElementsAre("visible", "clear bursts"));
    EXPECT_EQ(tray.item("visible").label, "Скрыть сердце");
    EXPECT_FALSE(window.shown);

    log.clear();
    run(flow.fullscreenChanged(false));
    EXPECT_THAT(log, ElementsAre("show inactive", "not quiet"));
}

// While settings are up the full-screen change is only noted. Closing then applies it after the
// emblem mode call: quiet, then hide.
TEST_F(ShellFlowTest, TheSettingsScreenIsNeverQuietAndClosingTakesUpTheStateDue) {
    startTray();
    run(flow.openSettings());
    log.clear();
    run(flow.fullscreenChanged(true));
    EXPECT_THAT(log, IsEmpty());
    EXPECT_TRUE(window.shown);

    run(flow.closeSettings());
    EXPECT_THAT(log, ElementsAre("scene emblem", "resize 440x440", "move 100,200",
                                 "mode emblem 104", "quiet", "hide"));

    // Turned off on the settings screen while the full-screen window is still there.
    run(flow.openSettings());
    // Turned off on the settings screen, so closing only ends quiet. The window is still shown
    // from the settings' focused show, so no show call follows.
    prefs.quietFullscreen = false;
    log.clear();
    run(flow.closeSettings());
    EXPECT_THAT(log, ElementsAre("scene emblem", "resize 440x440", "move 100,200",
                                 "mode emblem 104", "not quiet"));
    EXPECT_TRUE(window.shown);
}

// A move at 0 ms, then another at 200 ms, restarts the delay. At 499 ms nothing is stored; at 500
// ms one save stores the last position, 30,40, and no second save follows.
TEST_F(ShellFlowTest, MovesAreStoredOnce300msAfterTheLast) {
    window.current.left = 10;
    window.listener->windowMoved();
    timers.advance(200);
    window.current.left = 30;
    window.current.top = 40;
    window.listener->windowMoved();
    timers.advance(299);
    EXPECT_THAT(log, IsEmpty());
    timers.advance(1);
    EXPECT_THAT(log, ElementsAre("save"));
    EXPECT_EQ(store.getDouble("x"), 30);
    EXPECT_EQ(store.getDouble("y"), 40);
    timers.advance(1000);
    EXPECT_EQ(log.size(), 1u);
}

// The window system reports the app's own placements as moves too, some only after the switch
// that made them has ended, and on the way through other places.
TEST_F(ShellFlowTest, TheAppsOwnPlacementsAreNeverStored) {
    window.listener->windowMoved();  // start-up's placement, reported after the start
    timers.advance(1000);
    run(flow.openSettings());
    run(flow.closeSettings());
    const WindowBounds back = window.current;
    // 690,185 is where FakeWindow::centre put the 540x710 settings window. Neither this late
    // report nor the one back at the emblem's place may be stored.
    window.current.left = 690;  // the settings window's place, reported late
    window.current.top = 185;
    window.listener->windowMoved();
    window.current = back;
    window.listener->windowMoved();
    timers.advance(1000);
    EXPECT_FALSE(prefs.x);
    EXPECT_EQ(store.getDouble("x"), std::nullopt);

    // The user's moves are stored, also one back to where start-up put the window.
    window.current.left = 300;
    window.listener->windowMoved();
    timers.advance(1000);
    EXPECT_EQ(prefs.x, 300);
    window.current.left = 100;
    window.listener->windowMoved();
    timers.advance(1000);
    EXPECT_EQ(store.getDouble("x"), 100);
}

// A drag ended just before settings open or the program quits is the user's: its position is
// kept, though its 300 ms are not over.
TEST_F(ShellFlowTest, AMoveStillPendingWhenSettingsOpenIsStoredFirst) {
    window.current.left = 190;
    window.current.top = 163;
    window.listener->windowMoved();
    timers.advance(80);
    run(flow.openSettings());
    EXPECT_EQ(store.getDouble("x"), 190);
    EXPECT_EQ(store.getDouble("y"), 163);
    run(flow.closeSettings());
    timers.advance(1000);
    EXPECT_EQ(prefs.x, 190);
    EXPECT_EQ(prefs.y, 163);
}

// The pending position is written by quit's single save; no separate save appears in the log.
TEST_F(ShellFlowTest, AMoveStillPendingAtQuitIsStoredWithTheRest) {
    window.current.left = 190;
    window.current.top = 163;
    window.listener->windowMoved();
    timers.advance(80);
    run(flow.quit());
    EXPECT_THAT(log, ElementsAre("quitting", "save", "dispose sync", "destroy tray", "allow close",
                                 "sync left", "destroy window"));
    EXPECT_EQ(store.getDouble("x"), 190);
    EXPECT_EQ(store.getDouble("y"), 163);
}

// Moves reported while settings show start nothing: no save and no stored x.
TEST_F(ShellFlowTest, MovesOfTheSettingsWindowAreNeverStored) {
    run(flow.openSettings());
    log.clear();
    window.listener->windowMoved();
    timers.advance(1000);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_FALSE(prefs.x);
}

// The timer of a move made before the open fires while settings show, and it stores nothing.
TEST_F(ShellFlowTest, AMoveTimerThatFiresInSettingsStoresNothing) {
    window.listener->windowMoved();
    run(flow.openSettings());
    log.clear();
    timers.advance(1000);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_FALSE(prefs.x);
}

// After detach the pending timer stores nothing, and both listeners are cleared.
TEST_F(ShellFlowTest, DetachCancelsThePendingMoveAndStopsListening) {
    window.listener->windowMoved();
    flow.detach();
    timers.advance(1000);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(tray.listener, nullptr);
    EXPECT_EQ(window.listener, nullptr);
}

// Quit marks the scene first, then saves, disposes sync, removes the tray, allows closing, waits
// for sync to leave and only then destroys the window.
TEST_F(ShellFlowTest, QuitStoresPreferencesBeforeTheTrayAndWindowGo) {
    startTray();
    choose("quit");
    EXPECT_TRUE(flow.quitting());
    EXPECT_THAT(log, ElementsAre("quitting", "save", "dispose sync", "destroy tray", "allow close",
                                 "sync left", "destroy window"));
    log.clear();
    // After quit, a close request and a second quit make no calls, and visible() is left as it
    // was.
    window.listener->closeRequested();
    run(flow.quit());
    EXPECT_FALSE(flow.menu());
    EXPECT_THAT(log, IsEmpty());
    EXPECT_TRUE(flow.visible());
}

// A failed save is logged, and the remaining steps still run in the same order.
TEST_F(ShellFlowTest, QuitGoesOnWhenStoringFails) {
    store.failing = true;
    run(flow.quit());
    EXPECT_THAT(log, ElementsAre("quitting", "save failed", "dispose sync", "destroy tray",
                                 "allow close", "sync left", "destroy window"));
}

// Saving stores first, then reconfigures sync with the device, the endpoint and the new group,
// then starts closing with the scene. It resolves to true.
TEST_F(ShellFlowTest, SavedSettingsAreStoredThenReconfigureThenClose) {
    run(flow.openSettings());
    log.clear();
    prefs.group = "a1a1a1a1-0000-4000-8000-000000000000";
    bool saved = false;
    [](ShellFlow& f, bool& out) -> QCoro::Task<> { out = co_await f.settingsSaved(); }(flow, saved);
    EXPECT_TRUE(saved);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "save");
    EXPECT_EQ(log[1],
              "configure d0d0d0d0-0000-4000-8000-000000000000 wss://relay.example/v1/ws "
              "a1a1a1a1-0000-4000-8000-000000000000");
    EXPECT_EQ(log[2], "scene emblem");
    EXPECT_FALSE(flow.settingsOpen());
    EXPECT_EQ(store.getString("group"), prefs.group);

    // A pin saved with the endpoint goes to the client with it.
    run(flow.openSettings());
    log.clear();
    // With a pin set, configure gets its text after the group, and the store keeps the same text
    // under "pin".
    prefs.pin = parsePin("sha256/ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    [](ShellFlow& f, bool& out) -> QCoro::Task<> { out = co_await f.settingsSaved(); }(flow, saved);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1],
              "configure d0d0d0d0-0000-4000-8000-000000000000 wss://relay.example/v1/ws "
              "a1a1a1a1-0000-4000-8000-000000000000 "
              "sha256/ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(store.getString("pin"), "sha256/ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

// With showGate closed, the screen is already up but the switch is unfinished. The save must wait
// for the switch to end before it closes the settings.
TEST_F(ShellFlowTest, ASaveWhileTheSettingsWindowIsStillComingUpClosesItAfterwards) {
    bridge.showGate.closed = true;
    auto opening = flow.openSettings();  // the screen is up; the window is being shown
    ASSERT_TRUE(flow.settingsOpen());
    ASSERT_TRUE(flow.switching());
    std::optional<bool> saved;
    auto saving = [](ShellFlow& f, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await f.settingsSaved();
    }(flow, saved);
    EXPECT_FALSE(saved) << "the save waits for the switch";

    bridge.showGate.open();
    // Waits up to 5 s while processing events, so the held opening and then the save can finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 5000));
    EXPECT_TRUE(*saved);
    EXPECT_FALSE(flow.settingsOpen());
    EXPECT_FALSE(flow.switching());
}

// When the store fails, the save resolves to false after logging only "save failed". There is no
// configure call and settings stay open.
TEST_F(ShellFlowTest, ASaveThatCannotBeStoredFailsAndStaysInSettings) {
    run(flow.openSettings());
    log.clear();
    store.failing = true;
    bool saved = true;
    [](ShellFlow& f, bool& out) -> QCoro::Task<> { out = co_await f.settingsSaved(); }(flow, saved);
    EXPECT_FALSE(saved);
    EXPECT_THAT(log, ElementsAre("save failed"));
    EXPECT_TRUE(flow.settingsOpen());
}

}  // namespace
}  // namespace bexel
