#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/desktop_controller.h"
#include "desktop_backend.h"
#include "notification_state.h"
#include "test_window.h"

namespace bexel {
namespace {

using test::PumpUntil;
using test::TestWindow;

// The shell is asked about once a second; generous for a loaded machine.
constexpr std::chrono::seconds kDeadline{30};

TEST(NotificationState, FullScreenAppsGamesAndPresentationsAreInFront) {
    const struct {
        QUERY_USER_NOTIFICATION_STATE state;
        bool fullscreen;
    } cases[] = {{QUNS_NOT_PRESENT, false},
                 {QUNS_BUSY, true},
                 {QUNS_RUNNING_D3D_FULL_SCREEN, true},
                 {QUNS_PRESENTATION_MODE, true},
                 {QUNS_ACCEPTS_NOTIFICATIONS, false},
                 {QUNS_QUIET_TIME, false},
                 {QUNS_APP, false},
                 {QUERY_USER_NOTIFICATION_STATE(0), false}};
    for (const auto& c : cases)
        EXPECT_EQ(FullscreenInFront(c.state), c.fullscreen) << static_cast<int>(c.state);
}

// What the stand-in for the shell answers.
HRESULT shellResult = S_OK;
QUERY_USER_NOTIFICATION_STATE shellState = QUNS_ACCEPTS_NOTIFICATIONS;
int shellQueries = 0;

HRESULT WINAPI FakeShell(QUERY_USER_NOTIFICATION_STATE* state) {
    ++shellQueries;
    *state = shellState;
    return shellResult;
}

TEST(NotificationState, AFailedQueryIsNoFullScreenWindow) {
    shellState = QUNS_BUSY;
    shellResult = E_FAIL;
    EXPECT_FALSE(FullscreenInFront(FakeShell));
    shellResult = S_OK;
    EXPECT_TRUE(FullscreenInFront(FakeShell));
    // The real shell answers; nothing is full-screen on the test display.
    EXPECT_FALSE(FullscreenInFront(SHQueryUserNotificationState));
}

// The backend asks the shell on its pass-through timer and the controller calls the app on the
// desktop channel when the answer changes.
TEST(NotificationState, ChangesReachTheAppOnTheDesktopChannel) {
    shellResult = S_OK;
    shellState = QUNS_ACCEPTS_NOTIFICATIONS;
    shellQueries = 0;
    TestWindow window{RECT{0, 0, 600, 600}};
    Messenger hostEnd;
    Messenger appEnd;
    Messenger::link(hostEnd, appEnd);
    MethodChannel app{appEnd, kDesktopChannel};
    std::vector<std::string> heard;
    app.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        const bool* fullscreen = call.argument.get<bool>();
        heard.push_back(call.method + (fullscreen && *fullscreen ? " true" : " false"));
        result.success();
    });
    Win32DesktopBackend backend{window.handle(), FakeShell};
    DesktopController controller{hostEnd, backend};
    // The app listens from its first call on.
    app.invokeMethod("getAutoStart");

    shellState = QUNS_PRESENTATION_MODE;
    ASSERT_TRUE(PumpUntil([&] { return !heard.empty(); }, kDeadline));
    EXPECT_EQ(heard, std::vector<std::string>{"fullscreen true"});

    const int queries = shellQueries;
    ASSERT_TRUE(PumpUntil([&] { return shellQueries >= queries + 2; }, kDeadline));
    EXPECT_EQ(heard.size(), 1u) << "an answer that stays is not repeated";

    shellState = QUNS_QUIET_TIME;
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 2; }, kDeadline));
    EXPECT_EQ(heard.back(), "fullscreen false");
}

}  // namespace
}  // namespace bexel
