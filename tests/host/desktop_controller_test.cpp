/*
 * Tests DesktopController through a mocked DesktopBackend and a pair of linked messengers, so each
 * app call travels as encoded bytes yet is answered within invokeMethod itself. The fixture builds
 * the controller, keeps the full-screen listener it registers with the backend, and gives the app
 * end a handler that writes down each call the host makes to it. The channel tests cover mode,
 * auto start and restore position, argument checking, unknown names, channel release and
 * full-screen notices; the free-function tests cover hit-square geometry, restore targets across
 * monitors of different scales, full-screen coverage of the emblem and entry-argument cleanup.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cmath>
#include <optional>
#include <vector>

#include "common/arguments.h"
#include "common/desktop_controller.h"

namespace bexel {
namespace {

using ::testing::_;
using ::testing::Return;

// Mocks every method the controller may call; the fixture wraps it in StrictMock, so any call
// without an expectation fails the test.
class MockBackend : public DesktopBackend {
  public:
    MOCK_METHOD(void, SetMode, (bool settingsMode, double emblemSize), (override));
    MOCK_METHOD(bool, RestorePosition, (double x, double y), (override));
    MOCK_METHOD(bool, AutoStart, (), (const, override));
    MOCK_METHOD(bool, SetAutoStart, (bool enabled), (override));
    MOCK_METHOD(void, FollowFullscreen, (std::function<void(bool)> changed), (override));
};

// The controller on an immediate messenger, called the way the app calls it.
class DesktopControllerTest : public ::testing::Test {
  protected:
    DesktopControllerTest() {
        // Links the two default-built messengers so the app channel on appEnd reaches the
        // controller registered on hostEnd.
        Messenger::link(hostEnd, appEnd);
        // The controller may apply the default mode, not settings and size 104, at most once while
        // it is built.
        EXPECT_CALL(backend, SetMode(false, 104.0)).Times(::testing::AtMost(1));
        // The listener the controller passes to FollowFullscreen is kept so tests can raise
        // full-screen changes by hand.
        EXPECT_CALL(backend, FollowFullscreen(_)).WillOnce(::testing::SaveArg<0>(&fullscreen));
        controller = std::make_unique<DesktopController>(hostEnd, backend);
        ::testing::Mock::VerifyAndClearExpectations(&backend);
        // Stopped when the controller goes.
        EXPECT_CALL(backend, FollowFullscreen(_)).Times(::testing::AnyNumber());
        // Records each host call as its method plus true or false, where false stands for any
        // argument other than true.
        app.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            heard.push_back(call.method + " " + (call.argument == Value(true) ? "true" : "false"));
            result.success();
        });
    }

    MethodReply call(const std::string& method, Value argument = {}) {
        std::vector<MethodReply> replies;
        app.invokeMethod(method, std::move(argument),
                         [&](MethodReply r) { replies.push_back(std::move(r)); });
        // Works because these messengers deliver within invokeMethod; a reply that arrived later
        // would count as missing.
        EXPECT_EQ(replies.size(), 1u) << method << " must be answered exactly once";
        // On a missing reply a not-implemented placeholder is returned so the test can go on after
        // the failed expectation.
        return replies.empty() ? MethodReply{MethodNotImplemented{}} : replies.front();
    }

    static Value map(Value::Map m) { return Value(std::move(m)); }

    ::testing::StrictMock<MockBackend> backend;
    Messenger hostEnd;
    Messenger appEnd;
    MethodChannel app{appEnd, kDesktopChannel};
    std::unique_ptr<DesktopController> controller;
    std::function<void(bool)> fullscreen;  // the controller's listener at the backend
    std::vector<std::string> heard;        // the host's calls to the app
};

void expectSuccess(const MethodReply& reply, const Value& value = {}) {
    ASSERT_TRUE(std::holds_alternative<MethodSuccess>(reply));
    EXPECT_EQ(std::get<MethodSuccess>(reply).value, value);
}

void expectError(const MethodReply& reply, const char* code, const char* message) {
    ASSERT_TRUE(std::holds_alternative<MethodError>(reply));
    EXPECT_EQ(std::get<MethodError>(reply).code, code);
    EXPECT_EQ(std::get<MethodError>(reply).message, message);
}

TEST_F(DesktopControllerTest, ModeRemembersSettingsAndSize) {
    // mode passes settings and size straight to SetMode and keeps them for settingsMode and
    // emblemSize.
    EXPECT_CALL(backend, SetMode(true, 72.0));
    expectSuccess(call("mode", map({{"settings", Value(true)}, {"size", Value(72.0)}})));
    EXPECT_TRUE(controller->settingsMode());
    EXPECT_EQ(controller->emblemSize(), 72.0);

    EXPECT_CALL(backend, SetMode(false, 140.0));
    expectSuccess(call("mode", map({{"settings", Value(false)}, {"size", Value(140.0)}})));
    EXPECT_FALSE(controller->settingsMode());
}

TEST_F(DesktopControllerTest, ModeWithANonDoubleSizeUsesTheDefault) {
    // An int32 size is not taken as a number, and a missing size also falls back to 104.
    EXPECT_CALL(backend, SetMode(false, 104.0)).Times(2);
    expectSuccess(
        call("mode", map({{"settings", Value(false)}, {"size", Value(std::int32_t{90})}})));
    expectSuccess(call("mode", map({{"settings", Value(false)}})));
}

TEST_F(DesktopControllerTest, ModeWithoutAMapIsAnArgumentsErrorAndChangesNothing) {
    EXPECT_CALL(backend, SetMode(_, _)).Times(0);
    // A list, null, a bool and text are each refused before SetMode is reached, and the mode stays
    // unchanged.
    for (const Value& argument :
         {Value(Value::List{Value(true), Value(104.0)}), Value(), Value(true), Value("mode")}) {
        expectError(call("mode", argument), "arguments", "Expected a map");
    }
    EXPECT_FALSE(controller->settingsMode());
}

TEST_F(DesktopControllerTest, GetAutoStartIgnoresItsArgument) {
    EXPECT_CALL(backend, AutoStart()).WillOnce(Return(true)).WillOnce(Return(false));
    expectSuccess(call("getAutoStart"), Value(true));
    // The argument 5 is ignored; the second return value shows the backend is asked again on each
    // call.
    expectSuccess(call("getAutoStart", Value(std::int32_t{5})), Value(false));
}

TEST_F(DesktopControllerTest, SetAutoStartTakesABareBoolean) {
    EXPECT_CALL(backend, SetAutoStart(true)).WillOnce(Return(true));
    expectSuccess(call("setAutoStart", Value(true)));
    EXPECT_CALL(backend, SetAutoStart(false)).WillOnce(Return(false));
    // A false from the backend turns into the startup error rather than a success.
    expectError(call("setAutoStart", Value(false)), "startup", "Cannot update login item");
}

TEST_F(DesktopControllerTest, SetAutoStartRefusesEverythingButABoolean) {
    EXPECT_CALL(backend, SetAutoStart(_)).Times(0);
    for (const Value& argument :
         {Value(std::int32_t{1}), Value(), Value("true"), map({{"enabled", Value(true)}})}) {
        expectError(call("setAutoStart", argument), "arguments", "Expected a boolean");
    }
}

TEST_F(DesktopControllerTest, RestorePositionPassesDoublesAndAlwaysSucceeds) {
    // The backend's false is not passed on: the reply is still success with a null value.
    EXPECT_CALL(backend, RestorePosition(-100.5, 2000.0)).WillOnce(Return(false));
    expectSuccess(call("restorePosition", map({{"x", Value(-100.5)}, {"y", Value(2000.0)}})));
}

TEST_F(DesktopControllerTest, RestorePositionWithUnusableArgumentsMovesNothing) {
    EXPECT_CALL(backend, RestorePosition(_, _)).Times(0);
    // Null, a list, a map without y and a map with an int32 x each succeed without calling
    // RestorePosition.
    for (const Value& argument :
         {Value(), Value(Value::List{Value(1.0), Value(2.0)}), map({{"x", Value(1.0)}}),
          map({{"x", Value(std::int32_t{1})}, {"y", Value(2.0)}})}) {
        expectSuccess(call("restorePosition", argument));
    }
}

TEST_F(DesktopControllerTest, OtherNamesAreNotImplemented) {
    // Names match exactly, so a change of case, an empty name or a trailing space all miss.
    for (const char* name : {"show", "Mode", "getautostart", "", "restorePosition "}) {
        EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(call(name))) << name;
    }
}

TEST_F(DesktopControllerTest, ReleasingTheControllerClosesTheChannel) {
    controller.reset();
    EXPECT_FALSE(hostEnd.hasHandler(kDesktopChannel));
    // With the handler gone, the app's call gets the not-implemented reply.
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(call("getAutoStart")));
}

TEST(HitSquare, EdgesAreInsideForSize104) {
    // For size 104 the square reaches 60.32 either side of the point 220, 302; points exactly on
    // an edge count as inside, 0.01 beyond does not.
    const double h = 0.58 * 104;
    EXPECT_TRUE(InHitSquare(220, 302, 104));
    EXPECT_TRUE(InHitSquare(220 - h, 302 - h, 104));
    EXPECT_TRUE(InHitSquare(220 + h, 302 + h, 104));
    EXPECT_FALSE(InHitSquare(220 + h + 0.01, 302, 104));
    EXPECT_FALSE(InHitSquare(220, 302 - h - 0.01, 104));
}

TEST(HitSquare, PixelsScaleWithTheDevicePixelRatio) {
    // Size 100: the square runs from 162 to 278 across and from 244 to 360 down, edges inside.
    EXPECT_EQ(HitSquarePixels(100, 1.0, 440, 440), (PhysicalRect{162, 244, 117, 117}));
    // At 1.5 the same square scales to 243 to 417 across and 366 to 540 down: 175 pixels each way.
    EXPECT_EQ(HitSquarePixels(100, 1.5, 660, 660), (PhysicalRect{243, 366, 175, 175}));
    // Size 140 at 1.0 runs 302 - 81.2 = 220.8 to 383.2 down; pixel rows 221 to 383.
    EXPECT_EQ(HitSquarePixels(140, 1.0, 440, 440), (PhysicalRect{139, 221, 163, 163}));
}

TEST(HitSquare, UnusableSizesGiveNoPixelsAndHugeOnesAreClipped) {
    // Zero, negative, NaN and infinite sizes give a zero width instead of a rectangle.
    EXPECT_EQ(HitSquarePixels(0, 1.0, 440, 440).width, 0);
    EXPECT_EQ(HitSquarePixels(-5, 1.0, 440, 440).width, 0);
    EXPECT_EQ(HitSquarePixels(std::nan(""), 1.0, 440, 440).width, 0);
    EXPECT_EQ(HitSquarePixels(std::numeric_limits<double>::infinity(), 1.0, 440, 440).width, 0);
    // A finite but huge size is clipped to the 440 by 440 area rather than refused.
    EXPECT_EQ(HitSquarePixels(1e300, 1.0, 440, 440), (PhysicalRect{0, 0, 440, 440}));
    EXPECT_EQ(HitSquarePixels(1000, 1.0, 440, 440), (PhysicalRect{0, 0, 440, 440}));
}

TEST(RestoreTarget, TruncatesTowardZeroAndScales) {
    // -10.7 and 20.9 times 1.5 are -16.05 and 31.35, truncated toward zero to -16 and 31; the
    // centre, (x + 220, y + 302) times 1.5, is 313.95 and 484.35, so 313, 484.
    auto target = RestoreTargetFor(-10.7, 20.9, 1.5);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->corner, (PhysicalPoint{-16, 31}));
    EXPECT_EQ(target->emblemCentre, (PhysicalPoint{313, 484}));
    EXPECT_FALSE(RestoreTargetFor(std::nan(""), 0, 1.0));
    // A y of 1e12 is refused just like NaN and infinity.
    EXPECT_FALSE(RestoreTargetFor(0, 1e12, 1.0));
    EXPECT_FALSE(RestoreTargetFor(0, std::numeric_limits<double>::infinity(), 1.0));
}

// Monitors of their own scales, mapped as the UI toolkit maps them: each around its own corner.
// A stored logical corner comes back to the physical corner from which the toolkit reported it.
TEST(RestoreTarget, MapsThroughTheMonitorThatHoldsTheEmblemCentre) {
    const MonitorLayout laptop200{{0, 0, 2880, 1800}, 2.0};
    const MonitorLayout externalRight100{{2880, 0, 1920, 1080}, 1.0};
    const MonitorLayout primary100{{0, 0, 1920, 1080}, 1.0};
    const MonitorLayout externalLeft150{{-2880, -200, 2880, 1620}, 1.5};
    const MonitorLayout below125{{0, 1080, 2560, 1440}, 1.25};
    // Each case maps through the monitor holding the emblem's centre, not the corner: for corner
    // 400, 1000 the centre lies on the 125 % monitor, so y becomes 1080 + (1000 - 1080) * 1.25 =
    // 980.
    struct {
        const char* name;
        std::vector<MonitorLayout> monitors;
        double x, y;  // the stored logical corner
        std::optional<PhysicalPoint> corner;
    } const cases[] = {
        {"on the scaled primary", {laptop200, externalRight100}, 100, 50, PhysicalPoint{200, 100}},
        // Scaled from (0, 0) this lands at 7760, where no monitor is.
        {"on the external beside a 200 % primary",
         {laptop200, externalRight100},
         3880,
         100,
         PhysicalPoint{3880, 100}},
        {"in the gap the scaled primary leaves",
         {laptop200, externalRight100},
         1500,
         100,
         std::nullopt},
        {"on a 150 % monitor left of the primary",
         {primary100, externalLeft150},
         -2000,
         100,
         PhysicalPoint{-1560, 250}},
        {"on a 125 % monitor below", {primary100, below125}, 400, 1200, PhysicalPoint{500, 1230}},
        {"corner above the monitor, centre on it",
         {primary100, below125},
         400,
         1000,
         PhysicalPoint{500, 980}},
        {"beyond every monitor", {primary100, externalLeft150}, 5000, 100, std::nullopt},
        {"no monitors", {}, 100, 100, std::nullopt},
        {"not a number", {primary100}, std::nan(""), 100, std::nullopt},
    };
    for (const auto& c : cases) {
        // The corner is the monitor's corner plus the logical offset times its scale: on the 150 %
        // monitor, -2880 + (-2000 + 2880) * 1.5 = -1560 and -200 + (100 + 200) * 1.5 = 250.
        const std::optional<RestoreTarget> target = RestoreTargetOn(c.x, c.y, c.monitors);
        ASSERT_EQ(target.has_value(), c.corner.has_value()) << c.name;
        if (!target) continue;
        EXPECT_EQ(target->corner, *c.corner) << c.name;

        // The way back: the toolkit reports a window on that monitor around the monitor's corner.
        const MonitorLayout* held = nullptr;
        for (const MonitorLayout& m : c.monitors) {
            // Finds the monitor that holds the computed centre, the last match if several do.
            if (CoversEmblem(m.bounds, target->emblemCentre)) held = &m;
        }
        ASSERT_NE(held, nullptr) << c.name << ": the emblem's centre is on no monitor";
        // Maps the physical corner back around the held monitor's corner and expects the stored
        // logical value exactly.
        EXPECT_DOUBLE_EQ(held->bounds.x + (target->corner.x - held->bounds.x) / held->scale, c.x)
            << c.name;
        EXPECT_DOUBLE_EQ(held->bounds.y + (target->corner.y - held->bounds.y) / held->scale, c.y)
            << c.name;
    }
}

TEST(EntryArguments, DropsTheProgramNameAndEmptiesNonUtf8) {
    const char* none[] = {"bexel"};
    // With only the program name there is nothing left.
    EXPECT_TRUE(EntryArguments(1, none).empty());
    const char* some[] = {"bexel", "a", "b c", "\xff\xfe", "ж"};
    // The bytes that are not UTF-8 become an empty string in place, so positions stay; the
    // Cyrillic text is kept.
    EXPECT_EQ(EntryArguments(5, some), (std::vector<std::string>{"a", "b c", "", "ж"}));
}

// The app hears of full-screen windows from its first call on, and then of changes only.
TEST_F(DesktopControllerTest, TellsTheAppOfFullScreenChangesOnlyOnceItListens) {
    // The constructor must have registered a listener for the calls below to reach it.
    ASSERT_TRUE(fullscreen);
    fullscreen(true);
    fullscreen(false);
    fullscreen(true);
    EXPECT_TRUE(heard.empty()) << "before the app's first call there may be nobody to answer";

    EXPECT_CALL(backend, AutoStart()).WillOnce(Return(false));
    // The app's first call makes the controller send the latest state, true, once.
    call("getAutoStart");
    EXPECT_THAT(heard, ::testing::ElementsAre("fullscreen true"));

    fullscreen(true);
    fullscreen(false);
    // Repeats of a state are not sent again: true, false, false after true yields one false.
    fullscreen(false);
    EXPECT_THAT(heard, ::testing::ElementsAre("fullscreen true", "fullscreen false"));
}

TEST_F(DesktopControllerTest, AnAppThatStartsOutsideFullScreenHearsNothingUntilItChanges) {
    EXPECT_CALL(backend, AutoStart()).WillOnce(Return(false));
    call("getAutoStart");
    // A false while the last known state is not full screen sends nothing; only the change to true
    // does.
    fullscreen(false);
    EXPECT_TRUE(heard.empty());
    fullscreen(true);
    EXPECT_THAT(heard, ::testing::ElementsAre("fullscreen true"));
}

// Two 1920 x 1080 monitors side by side; the full-screen window is in front of the emblem only on
// the emblem's own monitor.
TEST(CoversEmblem, OnlyAFullScreenWindowOnTheEmblemsMonitor) {
    const PhysicalRect left{0, 0, 1920, 1080};
    const PhysicalRect right{1920, 0, 1920, 1080};
    const PhysicalRect both{0, 0, 3840, 1080};  // spanning the two
    struct Case {
        PhysicalRect area;
        PhysicalPoint centre;
        bool covers;
    };
    // Edges: the left monitor holds 1919, 1079 but not 100, 1080 or -1, 10, and 1920, 0 belongs to
    // the right one; the last case sits near the int32 limit, where x plus width passes it.
    for (const Case& c : {Case{left, {300, 400}, true}, Case{right, {300, 400}, false},
                          Case{right, {1920, 0}, true}, Case{left, {1920, 0}, false},
                          Case{left, {1919, 1079}, true}, Case{left, {100, 1080}, false},
                          Case{both, {3000, 500}, true}, Case{left, {-1, 10}, false},
                          Case{{2147483000, 0, 2000, 10}, {2147483600, 5}, true}}) {
        EXPECT_EQ(CoversEmblem(c.area, c.centre), c.covers)
            << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height
            << " over " << c.centre.x << "," << c.centre.y;
    }
}

}  // namespace
}  // namespace bexel
