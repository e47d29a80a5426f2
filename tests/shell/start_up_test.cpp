/*
 * Exercises the start-up sequence against a fake window manager, a fake window effect, an
 * in-memory preference store and a host handler on the desktop channel. Window, effect and desktop
 * calls and the mounting of the root all land in one CallLog, so each test compares the exact
 * order of outside calls. The root is a BexelApp built with offline makers, so mounting it starts
 * its state without timers or a network. The cases cover a first run, restoring the position only
 * when both coordinates are stored, clamping the stored size, a missing store and a failing mode
 * call.
 */
#include <gtest/gtest.h>

#include <map>

#include "fake_platform.h"
#include "memory_store.h"
#include "qt_test_app.h"
#include "run_task.h"
#include "shell/bexel_app.h"
#include "shell/start_up.h"
#include "state_fakes.h"

namespace bexel {
namespace {

// Gives the shared test application. The fixture constructor calls it, so it exists before any
// test runs startUp.
QApplication& app() {
    return testApplication("shell_test");
}

// Neither ticks nor connects: the root's state runs without timers or network.
AppStateMakers offlineMakers() {
    // Static, so the captureless lambdas below can refer to it and it outlives every fake they
    // make. Nothing reads it.
    static testing::StepLog ignored;
    // The braces fill AppStateMakers in order: the frame clock maker first, then the group link
    // maker.
    return {[](FrameClock::Tick tick) {
                return std::make_unique<testing::FakeFrameClock>(std::move(tick), ignored);
            },
            [](GroupLink::BeatCallback onBeat, GroupLink::ChangeCallback onChange) {
                return std::make_unique<testing::FakeGroupLink>(std::move(onBeat),
                                                                std::move(onChange), ignored);
            }};
}

// Turns a map argument into " key=value" pairs for the log. Booleans print as true or false and
// doubles as whole numbers, so 104.0 logs as "size=104". A value of another type logs its key with
// nothing after "=", and an argument that is not a map logs nothing.
std::string describe(const Value& argument) {
    std::string text;
    if (const auto* map = argument.get<Value::Map>()) {
        for (const auto& [key, value] : *map) {
            text += " " + key + "=";
            if (const bool* b = value.get<bool>()) text += *b ? "true" : "false";
            // static_cast<int> truncates toward zero. -20.0 prints as "-20", and a fraction such
            // as 300.7 would print as "300".
            if (const double* d = value.get<double>()) text += std::to_string(static_cast<int>(*d));
        }
    }
    return text;
}

// Start-up against fake facilities and a host that logs each desktop call in the same log.
class StartUpTest : public ::testing::Test {
  protected:
    // Every desktop call reaches this handler as "desktop <method><arguments>" and succeeds with
    // no value. A test that wants failures replaces the handler before calling startUp.
    StartUpTest() {
        app();
        host.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            log.push_back("desktop " + call.method + describe(call.argument));
            result.success();
        });
    }

    // Runs the whole start-up task, and an exception from it reaches the test. The store member is
    // read here, so a test must change it before this call.
    void startUp() {
        runToEnd(bexel::startUp({
            .windows = windows,
            .effect = effect,
            .bridge = bridge,
            .desktop = appSide,
            .store = store,
            .mountRoot =
                [this](Preferences prefs) {
                    // Logged before BexelApp is built, so the log marks the point at which
                    // start-up hands over the preferences.
                    log.push_back("mount root");
                    root = std::make_unique<BexelApp>(
                        std::move(prefs), AppServices{windows, bridge, screens, "/assets"},
                        offlineMakers());
                },
        }));
    }

    // The fixed prefix that start-up logs before its first desktop call: the window effect,
    // waiting until the window is ready, the window options, then centring. Each test appends what
    // follows the prefix.
    CallLog stepsUpToMode() const {
        return {"effect 2 rgba(0,0,0,0) dark true",
                "window waitUntilReadyToShow",
                "window setFrameless",
                "window setResizable false",
                "window setAlwaysOnTop true",
                "window setHasShadow false",
                "window setPreventClose true",
                "window centre"};
    }

    // Both channels share one messenger and one channel name, so calls made through appSide reach
    // the handler installed on host.
    Messenger messenger{deliverFromEventLoop};
    MethodChannel host{messenger, kDesktopChannelName};
    MethodChannel appSide{messenger, kDesktopChannelName};
    CallLog log;
    FakeWindowManager windows{log};
    FakeWindowEffect effect{log};
    FakeScreenInfo screens;
    PlatformBridge bridge{appSide, windows};
    testing::MemoryStore memory;
    // Points at the in-memory store by default. One test sets it to null to make start-up fail.
    PreferenceStore* store = &memory;
    std::unique_ptr<BexelApp> root;
};

// With nothing stored there is no restorePosition call. The mode call carries settings=false and
// the default size 104, the window is shown without focus, and only then is the root mounted.
TEST_F(StartUpTest, FirstRunShowsTheWindowCentredWithoutRestoring) {
    startUp();
    CallLog expected = stepsUpToMode();
    expected.insert(expected.end(),
                    {"desktop mode settings=false size=104", "window showInactive", "mount root"});
    EXPECT_EQ(log, expected);

    EXPECT_EQ(windows.options.size, QSize(440, 440));
    EXPECT_EQ(windows.options.backgroundColour.alpha(), 0);
    EXPECT_TRUE(windows.options.skipTaskbar);
    EXPECT_EQ(windows.options.title, "Bexel");
    EXPECT_TRUE(windows.options.titleBarHidden);
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->prefs().device.empty()) << "the root owns the loaded record";
    EXPECT_TRUE(root->state().started()) << "mounting the root starts its state";
    // Address equality shows that the state refers to the root's own preferences object.
    EXPECT_EQ(&root->state().prefs(), &root->prefs());
}

// Only x is stored, and restoring needs both coordinates, so no log line may mention
// restorePosition.
TEST_F(StartUpTest, OneStoredCoordinateIsNotRestored) {
    memory.setDouble("x", 300);
    startUp();
    for (const std::string& line : log) EXPECT_EQ(line.find("restorePosition"), std::string::npos);
}

// The restore comes after the mode call and before showInactive, and the negative y is passed
// through as it is.
TEST_F(StartUpTest, BothCoordinatesAreRestoredBetweenModeAndShow) {
    memory.setDouble("x", 300);
    memory.setDouble("y", -20);
    startUp();
    CallLog expected = stepsUpToMode();
    expected.insert(expected.end(),
                    {"desktop mode settings=false size=104", "desktop restorePosition x=300 y=-20",
                     "window showInactive", "mount root"});
    EXPECT_EQ(log, expected);
}

// A stored 500 reaches the mode call as 140, the top of the allowed size range.
TEST_F(StartUpTest, AnOutOfRangeSizeReachesModeClamped) {
    memory.setDouble("size", 500);
    startUp();
    EXPECT_NE(std::find(log.begin(), log.end(), "desktop mode settings=false size=140"), log.end());
}

// Start-up throws after the effect call alone, so no window call is made, the window stays hidden
// and no root is mounted.
TEST_F(StartUpTest, WithoutAPreferenceStoreStartUpEndsBeforeTheWindowIsTouched) {
    store = nullptr;
    EXPECT_THROW(startUp(), std::runtime_error);
    EXPECT_EQ(log, (CallLog{"effect 2 rgba(0,0,0,0) dark true"}));
    EXPECT_FALSE(windows.visible);
    EXPECT_FALSE(root);
}

// The host rejects every call, mode included. startUp throws DesktopCallError before the window is
// shown or the root is mounted.
TEST_F(StartUpTest, AFailingModeCallEndsStartUpWithTheWindowHidden) {
    host.setMethodCallHandler([](const MethodCall&, MethodResult result) {
        result.error("arguments", "Expected a map");
    });
    EXPECT_THROW(startUp(), DesktopCallError);
    EXPECT_FALSE(windows.visible);
    EXPECT_FALSE(root);
}

}  // namespace
}  // namespace bexel
