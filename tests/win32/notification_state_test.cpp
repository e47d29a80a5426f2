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
    // Shown: a hidden emblem window is not polled.
    TestWindow window{RECT{0, 0, 600, 600}, true};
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

// Full screen is per monitor: a window that covers one monitor whole is full screen there and
// nowhere else; one over the work area (the taskbar left out) is only maximised.
TEST(FullscreenPerMonitor, AWindowIsFullScreenOnTheMonitorsItCoversWhole) {
    const RECT left{0, 0, 1920, 1080};
    const RECT right{1920, 0, 4480, 1440};
    const struct {
        const char* name;
        RECT window;
        RECT monitor;
        bool covers;
    } cases[] = {
        {"exactly", {0, 0, 1920, 1080}, left, true},
        {"with borders beyond the edges", {-8, -8, 1928, 1088}, left, true},
        {"across both", {0, 0, 4480, 1440}, left, true},
        {"on the other monitor", {1920, 0, 4480, 1440}, left, false},
        {"on this one, asked about the other", {0, 0, 1920, 1080}, right, false},
        {"maximised above the taskbar", {0, 0, 1920, 1040}, left, false},
        {"a pixel short", {1, 0, 1920, 1080}, left, false},
    };
    for (const auto& c : cases) EXPECT_EQ(CoversMonitor(c.window, c.monitor), c.covers) << c.name;
}

// Real windows on Wine's one monitor: the emblem's window shown at the top left, and a window in
// front that covers the screen or not.
class FullscreenWindowsTest : public testing::Test {
  protected:
    void SetUp() override {
        shellResult = S_OK;
        shellState = QUNS_ACCEPTS_NOTIFICATIONS;
        screen_ = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    // A shown window of the given style over `bounds`, made the foreground window.
    HWND Front(RECT bounds, DWORD exStyle = 0) {
        HWND window = test::TestWindow::CreatePlain(bounds, WS_POPUP | WS_VISIBLE);
        if (exStyle != 0) SetWindowLongPtrW(window, GWL_EXSTYLE, exStyle);
        windows_.push_back(window);
        SetForegroundWindow(window);
        EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window; }));
        return window;
    }
    void TearDown() override {
        for (HWND window : windows_) DestroyWindow(window);
    }
    bool InFront() { return FullscreenInFrontOf(emblem_.handle(), POINT{220, 302}, FakeShell); }

    TestWindow emblem_{RECT{0, 0, 440, 440}, true};
    RECT screen_{};
    std::vector<HWND> windows_;
};

TEST_F(FullscreenWindowsTest, TheForegroundWindowCoveringTheEmblemsMonitorIsInFront) {
    EXPECT_FALSE(InFront()) << "nothing full screen yet";
    Front(screen_);
    EXPECT_TRUE(InFront());
    shellState = QUNS_BUSY;
    Front(RECT{600, 100, 1000, 500});
    EXPECT_FALSE(InFront()) << "a click on a small window beside it: the shell's busy is no matter";
    Front(screen_, WS_EX_TOOLWINDOW);
    EXPECT_FALSE(InFront()) << "a tool window covering the screen";
    SetForegroundWindow(emblem_.handle());
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == emblem_.handle(); }));
    EXPECT_FALSE(InFront()) << "the emblem's own window";
}

TEST_F(FullscreenWindowsTest, TheShellsWordCountsForGamesAndPresentations) {
    Front(RECT{600, 100, 1000, 500});
    shellState = QUNS_PRESENTATION_MODE;
    EXPECT_TRUE(InFront());
    shellState = QUNS_RUNNING_D3D_FULL_SCREEN;
    EXPECT_TRUE(InFront());
    shellResult = E_FAIL;
    EXPECT_FALSE(InFront());
}

// The backend on the emblem's window tells the app as the window in front goes in and out of
// full screen. (Windows reports foreground and location changes through event hooks at once;
// Wine 8 delivers none of them, so here the check once a second brings the news.)
TEST_F(FullscreenWindowsTest, ChangesOfTheWindowInFrontReachTheApp) {
    Win32DesktopBackend backend{emblem_.handle(), FakeShell};
    std::vector<bool> heard;
    backend.FollowFullscreen([&](bool fullscreen) { heard.push_back(fullscreen); });
    ASSERT_EQ(heard, std::vector<bool>{false});

    HWND film = Front(screen_);
    EXPECT_TRUE(PumpUntil([&] { return heard.back(); }, kDeadline));
    SetWindowPos(film, nullptr, 600, 100, 400, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(PumpUntil([&] { return !heard.back(); }, kDeadline)) << "out of full screen";
    SetWindowPos(film, nullptr, 0, 0, screen_.right, screen_.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(PumpUntil([&] { return heard.back(); }, kDeadline)) << "full screen again";
    Front(RECT{600, 100, 1000, 500});
    EXPECT_TRUE(PumpUntil([&] { return !heard.back(); }, kDeadline)) << "another window in front";
    backend.FollowFullscreen(nullptr);
}

}  // namespace
}  // namespace bexel
