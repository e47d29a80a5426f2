#include <gtest/gtest.h>

#include <QTimer>

#include "fake_platform.h"
#include "platform/host_notices.h"
#include "platform/platform_bridge.h"
#include "qt_test_app.h"
#include "run_task.h"

namespace bexel {
namespace {

QApplication& app() {
    return testApplication("platform_test");
}

// PlatformBridge against a scripted host on a messenger that delivers from the event loop.
class PlatformBridgeTest : public ::testing::Test {
  protected:
    PlatformBridgeTest() {
        app();
        host.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            calls.push_back(call);
            answer(std::move(result));
        });
    }

    // Runs the task to its end (with a deadline), passing on its result or its failure.
    template <class T>
    T run(QCoro::Task<T> task) {
        return runToEnd(std::move(task));
    }

    Messenger messenger{deliverFromEventLoop};
    MethodChannel host{messenger, kDesktopChannelName};
    MethodChannel appSide{messenger, kDesktopChannelName};
    CallLog log;
    FakeWindowManager windows{log};
    PlatformBridge bridge{appSide, windows};
    std::vector<MethodCall> calls;
    std::function<void(MethodResult)> answer = [](MethodResult r) { r.success(); };
};

TEST_F(PlatformBridgeTest, ModeSendsTheSettingsFlagAndSizeAsAMap) {
    run(bridge.mode(true, 96.0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "mode");
    EXPECT_EQ(calls[0].argument,
              Value(Value::Map{{"settings", Value(true)}, {"size", Value(96.0)}}));
}

TEST_F(PlatformBridgeTest, AutoStartReadsABooleanAndNoValueAsFalse) {
    answer = [](MethodResult r) { r.success(Value(true)); };
    EXPECT_TRUE(run(bridge.autoStart()));
    answer = [](MethodResult r) { r.success(); };
    EXPECT_FALSE(run(bridge.autoStart()));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "getAutoStart");
    EXPECT_TRUE(calls[0].argument.isNull());
}

TEST_F(PlatformBridgeTest, SetAutoStartSendsTheBareBooleanAndCarriesErrors) {
    run(bridge.setAutoStart(false));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argument, Value(false));

    answer = [](MethodResult r) { r.error("startup", "Cannot update login item"); };
    try {
        run(bridge.setAutoStart(true));
        FAIL() << "an error reply must fail the operation";
    } catch (const DesktopCallError& e) {
        EXPECT_EQ(e.code(), "startup");
        EXPECT_EQ(e.message(), "Cannot update login item");
    }
}

TEST_F(PlatformBridgeTest, NotImplementedFailsAutoStart) {
    answer = [](MethodResult r) { r.notImplemented(); };
    EXPECT_THROW(run(bridge.autoStart()), DesktopCallError);
}

TEST_F(PlatformBridgeTest, ShowGoesToTheWindowManagerNotTheChannel) {
    run(bridge.show(false));
    EXPECT_EQ(log, (CallLog{"window showInactive"}));
    log.clear();
    run(bridge.show(true));
    EXPECT_EQ(log, (CallLog{"window show", "window focus"}));
    EXPECT_TRUE(calls.empty());
}

// The host's own calls to the app, on the app's end of a linked pair.
TEST(HostNotices, TellOfFullScreenChangesAndAnswerEveryCall) {
    Messenger hostEnd;
    Messenger appEnd;
    Messenger::link(hostEnd, appEnd);
    MethodChannel host{hostEnd, kDesktopChannelName};
    MethodChannel appSide{appEnd, kDesktopChannelName};
    HostNotices notices{appSide};
    std::vector<bool> heard;
    QObject::connect(&notices, &HostNotices::fullscreenChanged,
                     [&](bool fullscreen) { heard.push_back(fullscreen); });
    std::vector<MethodReply> replies;
    auto send = [&](const std::string& method, Value argument) {
        host.invokeMethod(method, std::move(argument),
                          [&](MethodReply r) { replies.push_back(std::move(r)); });
    };

    send("fullscreen", Value(true));
    send("fullscreen", Value(true));
    EXPECT_TRUE(notices.fullscreen());
    send("fullscreen", Value(std::int32_t{0}));
    send("somethingElse", Value(false));
    send("fullscreen", Value(false));

    EXPECT_EQ(heard, (std::vector<bool>{true, false})) << "changes only";
    EXPECT_FALSE(notices.fullscreen());
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<MethodSuccess>(replies[1]));
    ASSERT_TRUE(std::holds_alternative<MethodError>(replies[2]));
    EXPECT_EQ(std::get<MethodError>(replies[2]).message, "Expected a boolean");
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(replies[3]));
}

TEST(CentredBounds, UsesTheWorkAreaUnderThePointerElseThePrimary) {
    FakeScreenInfo screens;
    screens.primary = QRect(0, 0, 1920, 1040);
    EXPECT_EQ(centredBounds(screens, QSize(440, 440)), QRect(740, 300, 440, 440));
    screens.underPointer = QRect(1920, 100, 1280, 900);
    EXPECT_EQ(centredBounds(screens, QSize(540, 710)), QRect(2290, 195, 540, 710));
}

// The settings window (540 x 710) on work areas too small for it: 1080p at 175 % leaves
// 1097 x 590 logical pixels above the taskbar; a 1024 x 600 netbook less beneath a top panel.
TEST(CentredBounds, AWindowLargerThanTheWorkAreaIsLimitedToItAndLiesWithinIt) {
    struct {
        QRect area;
        QSize size;
        QRect bounds;
    } const cases[] = {
        {QRect(0, 0, 1097, 590), QSize(540, 710), QRect(278, 0, 540, 590)},
        {QRect(0, 27, 1024, 573), QSize(540, 710), QRect(242, 27, 540, 573)},
        {QRect(-1280, 200, 500, 400), QSize(540, 710), QRect(-1280, 200, 500, 400)},
        {QRect(0, 0, 540, 710), QSize(540, 710), QRect(0, 0, 540, 710)},
    };
    for (const auto& c : cases) {
        FakeScreenInfo screens;
        screens.primary = c.area;
        const QRect bounds = centredBounds(screens, c.size);
        EXPECT_EQ(bounds, c.bounds) << c.area.x() << "," << c.area.y();
        EXPECT_TRUE(c.area.contains(bounds)) << c.area.x() << "," << c.area.y();
    }
}

}  // namespace
}  // namespace bexel
