/*
 * Drives the app's side of the desktop method channel against Win32DesktopChannel. Call sends a
 * method through a MethodChannel on the same Messenger and collects the reply. The checks then
 * look at the real window's styles, the registry value and the window position. Autostart, mode
 * switching with its argument errors, position restore and an unhandled method are covered.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "desktop_channel.h"
#include "run_value.h"
#include "test_window.h"

namespace bexel {
namespace {

// The app's calls on the real channel, answered by the controller over the Win32 backend on a
// real window.
class DesktopChannelTest : public testing::Test {
  protected:
    void SetUp() override {
        channel_ = std::make_unique<Win32DesktopChannel>(window_.handle(), messenger_);
    }

    // Expects exactly one reply, delivered before invokeMethod returns. With none, the failure is
    // recorded and MethodNotImplemented is returned so that the test can go on.
    MethodReply Call(const std::string& method, Value argument = {}) {
        std::vector<MethodReply> replies;
        app_.invokeMethod(method, std::move(argument),
                          [&](MethodReply reply) { replies.push_back(std::move(reply)); });
        EXPECT_EQ(replies.size(), 1u) << method;
        return replies.empty() ? MethodReply{MethodNotImplemented{}} : replies.front();
    }

    LONG_PTR ExStyles() const { return GetWindowLongPtrW(window_.handle(), GWL_EXSTYLE); }

    // Members are built in this order and destroyed in reverse. The registry guard outlives the
    // rest, and app_ needs messenger_ declared before it. channel_ is made in SetUp, once the
    // window exists, and is destroyed first.
    test::RunValueGuard runValue_;
    test::TestWindow window_{RECT{0, 0, 600, 600}};
    Messenger messenger_;
    MethodChannel app_{messenger_, kDesktopChannel};
    std::unique_ptr<Win32DesktopChannel> channel_;
};

bool IsSuccess(const MethodReply& reply, const Value& value = {}) {
    return std::holds_alternative<MethodSuccess>(reply) &&
           std::get<MethodSuccess>(reply).value == value;
}

bool IsError(const MethodReply& reply, const char* code, const char* message) {
    return std::holds_alternative<MethodError>(reply) &&
           std::get<MethodError>(reply).code == code &&
           std::get<MethodError>(reply).message == message;
}

TEST_F(DesktopChannelTest, AutoStartRoundTripsThroughTheRegistry) {
    // A number where a boolean is expected is rejected with exactly this code and message.
    EXPECT_TRUE(
        IsError(Call("setAutoStart", Value(std::int32_t{1})), "arguments", "Expected a boolean"));
    EXPECT_TRUE(IsSuccess(Call("setAutoStart", Value(true))));
    EXPECT_TRUE(IsSuccess(Call("getAutoStart"), Value(true)));
    EXPECT_TRUE(IsSuccess(Call("setAutoStart", Value(false))));
    EXPECT_TRUE(IsSuccess(Call("setAutoStart", Value(false))));
    // getAutoStart ignores its argument, and two disables in a row leave the entry off.
    EXPECT_TRUE(IsSuccess(Call("getAutoStart", Value("ignored")), Value(false)));
}

TEST_F(DesktopChannelTest, ModeSwitchesTheWindowBetweenEmblemAndSettings) {
    const Value settings(Value::Map{{"settings", Value(true)}, {"size", Value(104.0)}});
    EXPECT_TRUE(IsSuccess(Call("mode", settings)));
    EXPECT_FALSE(ExStyles() & (WS_EX_TRANSPARENT | WS_EX_NOACTIVATE));
    EXPECT_FALSE(ExStyles() & WS_EX_TOOLWINDOW) << "a taskbar button in settings";
    EXPECT_EQ(SendMessageW(window_.handle(), WM_MOUSEACTIVATE, 0, 0), MA_ACTIVATE);

    // The size here is an integer; the check below shows the size stays at the 104 set before,
    // while the mode still switches.
    const Value emblem(Value::Map{{"settings", Value(false)}, {"size", Value(std::int32_t{90})}});
    EXPECT_TRUE(IsSuccess(Call("mode", emblem)));
    EXPECT_EQ(channel_->backend().emblemSize(), 104.0);
    EXPECT_TRUE(ExStyles() & WS_EX_NOACTIVATE);
    EXPECT_TRUE(ExStyles() & WS_EX_TOOLWINDOW);
    EXPECT_EQ(SendMessageW(window_.handle(), WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);

    EXPECT_TRUE(IsError(Call("mode", Value(Value::List{})), "arguments", "Expected a map"));
}

TEST_F(DesktopChannelTest, RestorePositionMovesTheWindowAndAlwaysSucceeds) {
    const double scale = GetDpiForWindow(window_.handle()) / 96.0;
    EXPECT_TRUE(IsSuccess(
        Call("restorePosition", Value(Value::Map{{"x", Value(30.0)}, {"y", Value(40.0)}}))));
    RECT bounds{};
    GetWindowRect(window_.handle(), &bounds);
    // The cast truncates; at scale 1.5 the points are 45 and 60 exactly.
    EXPECT_EQ(bounds.left, static_cast<LONG>(30 * scale));
    EXPECT_EQ(bounds.top, static_cast<LONG>(40 * scale));

    EXPECT_TRUE(IsSuccess(
        Call("restorePosition", Value(Value::Map{{"x", Value(-9000.0)}, {"y", Value(40.0)}}))));
    // Neither a position off every monitor nor an argument that is not a map is reported as an
    // error, and the window stays where it was.
    EXPECT_TRUE(IsSuccess(Call("restorePosition", Value(true))));
    GetWindowRect(window_.handle(), &bounds);
    EXPECT_EQ(bounds.left, static_cast<LONG>(30 * scale));

    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(Call("show")));
}

}  // namespace
}  // namespace bexel
