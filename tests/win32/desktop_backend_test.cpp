/*
 * Tests the backend that switches the emblem window between an emblem mode and a settings mode. In
 * emblem mode the window never activates and passes the mouse through everywhere except a hit
 * square; in settings mode it is an ordinary window. PassThroughStyles and PassThroughPeriodMs are
 * checked as pure functions. The fixtures then drive Win32DesktopBackend on a real TestWindow,
 * moving the real cursor and pumping messages so that the backend's timer can poll it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <memory>
#include <vector>

#include "desktop_backend.h"
#include "pass_through.h"
#include "test_window.h"

namespace bexel {
namespace {

using test::PumpPending;
using test::PumpUntil;
using test::TestWindow;

// Bits that belong to neither mode; every case that starts with them expects them back unchanged.
constexpr LONG_PTR kOther = WS_EX_LAYERED | WS_EX_TOPMOST;

// One call of PassThroughStyles: the styles before it, the mode, the emblem size, the scale, the
// pointer in client pixels, whether a press is held with capture, and the styles expected.
struct StylesCase {
    const char* name;
    LONG_PTR before;
    bool settingsMode;
    double size;
    double scale;
    POINT client;
    bool heldWithCapture;
    LONG_PTR after;
};

class PassThroughStylesTest : public testing::TestWithParam<StylesCase> {};

// The square is centred on the logical point (220, 302) and reaches 0.58 x size each way. Size 100
// gives 162 to 278 across, so the centre takes the mouse; at size 150, JustLeft at (132, 302) is
// one pixel short of 133.
TEST_P(PassThroughStylesTest, FollowModeAndPointer) {
    const StylesCase& c = GetParam();
    // At scale 1.5, (330, 453) is the centre, while (220, 302) is about (147, 201) logical and
    // falls outside. With size 1 the half-width is 0.87 physical pixels, so (332, 453) misses.
    // Outside, the result adds kPassThroughStyles. Inside, or while held with capture, it keeps
    // WS_EX_NOACTIVATE and WS_EX_TOOLWINDOW without WS_EX_TRANSPARENT. Settings mode removes all
    // of these.
    EXPECT_EQ(
        PassThroughStyles(c.before, c.settingsMode, c.size, c.scale, {c.client, c.heldWithCapture}),
        c.after);
}

// Size 150: the hit square runs from 133 to 307 across and from 215 to 389 down (logical); with
// 0.58 x 150 = 87 exactly, the edges fall on whole pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassThroughStylesTest,
    testing::Values(
        StylesCase{"Centre",
                   kOther,
                   false,
                   100,
                   1.0,
                   {220, 302},
                   false,
                   kOther | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW},
        StylesCase{"TopLeftEdge",
                   0,
                   false,
                   150,
                   1.0,
                   {133, 215},
                   false,
                   WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW},
        StylesCase{"BottomRightEdge",
                   0,
                   false,
                   150,
                   1.0,
                   {307, 389},
                   false,
                   WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW},
        StylesCase{"JustLeft", 0, false, 150, 1.0, {132, 302}, false, kPassThroughStyles},
        StylesCase{"JustBelow", 0, false, 150, 1.0, {220, 390}, false, kPassThroughStyles},
        StylesCase{"FarOutside",
                   kOther,
                   false,
                   100,
                   1.0,
                   {-500, 9000},
                   false,
                   kOther | kPassThroughStyles},
        StylesCase{"OutsideWhileHeld",
                   WS_EX_TRANSPARENT,
                   false,
                   100,
                   1.0,
                   {0, 0},
                   true,
                   WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW},
        // 144 DPI: client pixel (330, 453) is the logical centre; a tiny square holds only it.
        StylesCase{"CentreAt144Dpi",
                   0,
                   false,
                   1,
                   1.5,
                   {330, 453},
                   false,
                   WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW},
        StylesCase{"BesideCentreAt144Dpi", 0, false, 1, 1.5, {332, 453}, false, kPassThroughStyles},
        StylesCase{
            "UnscaledCentreAt144Dpi", 0, false, 100, 1.5, {220, 302}, false, kPassThroughStyles},
        StylesCase{"SettingsIsAnOrdinaryWindow",
                   kOther | kPassThroughStyles,
                   true,
                   100,
                   1.0,
                   {0, 0},
                   false,
                   kOther},
        StylesCase{"SettingsAddsNothing", kOther, true, 100, 1.0, {220, 302}, false, kOther}),
    [](const testing::TestParamInfo<StylesCase>& info) { return info.param.name; });

LONG_PTR ExStyles(HWND window) {
    return GetWindowLongPtrW(window, GWL_EXSTYLE);
}

// The pointer is polled often in the window and near it, seldom beyond: 100 logical pixels
// around a 440 x 440 window (at 1.5, 660 x 660 physical pixels and a margin of 150).
TEST(PassThroughPeriod, OftenNearTheWindowSeldomFarFromIt) {
    struct {
        POINT client;
        double scale;
        UINT period;
    } const cases[] = {
        {{220, 302}, 1.0, kNearPeriodMs},  {{-100, -100}, 1.0, kNearPeriodMs},
        {{539, 539}, 1.0, kNearPeriodMs},  {{-101, 200}, 1.0, kFarPeriodMs},
        {{200, 540}, 1.0, kFarPeriodMs},   {{-2000, 9000}, 1.0, kFarPeriodMs},
        {{-150, 809}, 1.5, kNearPeriodMs}, {{-151, 300}, 1.5, kFarPeriodMs},
        {{300, 810}, 1.5, kFarPeriodMs},
    };
    for (const auto& c : cases) {
        // The window grows with the scale. At 1.0 the near band runs from -100 to 539 (440 + 100 -
        // 1), so (539, 539) is near and (200, 540) far. At 1.5 it runs from -150 to 809.
        const SIZE size{static_cast<LONG>(440 * c.scale), static_cast<LONG>(440 * c.scale)};
        EXPECT_EQ(PassThroughPeriodMs(c.client, size, c.scale), c.period)
            << c.client.x << ", " << c.client.y << " at " << c.scale;
    }
}

// A real window at the top left of the screen, its client area large enough for the emblem.
// Hidden unless a test shows it: Wine waits for a shown window to go without a window manager.
class DesktopBackendTest : public testing::Test {
  protected:
    // SetUp runs after the constructors, so ShownDesktopBackendTest has already set visible_ by
    // the time the window is made.
    void SetUp() override {
        window_ = std::make_unique<TestWindow>(RECT{0, 0, 600, 600}, visible_);
        backend_ = std::make_unique<Win32DesktopBackend>(window_->handle());
        // The emblem window's scale; the tests' points are in logical pixels.
        scale_ = GetDpiForWindow(window_->handle()) / 96.0;
    }
    // The backend is destroyed while its window still exists, then the window itself.
    void TearDown() override {
        backend_.reset();
        window_.reset();
    }

    void PlaceCursor(double logicalX, double logicalY) {
        // The logical point becomes client pixels and then a screen point; the cast truncates, so
        // at 1.5 the point 133 becomes 199.
        const POINT point = window_->ScreenPoint(static_cast<int>(logicalX * scale_),
                                                 static_cast<int>(logicalY * scale_));
        ASSERT_TRUE(SetCursorPos(point.x, point.y));
        POINT actual{};
        // The position is read back, and a mismatch stops the helper, because every later check
        // depends on where the cursor really is.
        GetCursorPos(&actual);
        ASSERT_EQ(actual.x, point.x);
        ASSERT_EQ(actual.y, point.y);
    }

    HWND handle() const { return window_->handle(); }

    std::unique_ptr<TestWindow> window_;
    std::unique_ptr<Win32DesktopBackend> backend_;
    double scale_ = 1.0;
    bool visible_ = false;
};

// The same on a window that is shown, as the emblem window is; only a shown window is polled.
class ShownDesktopBackendTest : public DesktopBackendTest {
  protected:
    // Runs before SetUp, which is what makes the window come up shown.
    ShownDesktopBackendTest() { visible_ = true; }
};

TEST_F(DesktopBackendTest, StartsInEmblemModeWithTheDefaultSize) {
    EXPECT_FALSE(backend_->settingsMode());
    EXPECT_EQ(backend_->emblemSize(), 104.0);
    EXPECT_EQ(ExStyles(handle()) & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW),
              WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
}

TEST_F(DesktopBackendTest, TakesTheMouseOnlyOverTheHitSquare) {
    backend_->SetMode(false, 150);
    struct {
        double x, y;
        bool takesMouse;
    } const cases[] = {{220, 302, true},  {133, 215, true},  {307, 389, true},
                       {132, 302, false}, {220, 390, false}, {10, 10, false}};
    // These are the same points as in the parametrised cases, here read by UpdatePassThrough from
    // the real cursor; only WS_EX_TRANSPARENT varies.
    for (const auto& c : cases) {
        PlaceCursor(c.x, c.y);
        backend_->UpdatePassThrough();
        const LONG_PTR styles = ExStyles(handle());
        EXPECT_EQ((styles & WS_EX_TRANSPARENT) == 0, c.takesMouse) << c.x << ", " << c.y;
        EXPECT_TRUE(styles & WS_EX_NOACTIVATE);
        EXPECT_TRUE(styles & WS_EX_TOOLWINDOW);
    }
}

TEST_F(DesktopBackendTest, SettingsModeIsAnOrdinaryWindowAndEmblemModeATopmostToolWindow) {
    PlaceCursor(10, 10);
    backend_->SetMode(false, 104);
    // Topmost is set by hand, so that settings mode has a WS_EX_TOPMOST bit to clear and emblem
    // mode must put it back itself.
    SetWindowPos(handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_TRUE(ExStyles(handle()) & WS_EX_TRANSPARENT);

    backend_->SetMode(true, 104);
    LONG_PTR styles = ExStyles(handle());
    EXPECT_FALSE(styles & WS_EX_TRANSPARENT);
    EXPECT_FALSE(styles & WS_EX_NOACTIVATE);
    EXPECT_FALSE(styles & WS_EX_TOOLWINDOW) << "no taskbar button, no Alt-Tab entry";
    EXPECT_FALSE(styles & WS_EX_TOPMOST) << "it would cover the chat the code comes from";

    backend_->SetMode(false, 104);
    styles = ExStyles(handle());
    EXPECT_TRUE(styles & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(styles & WS_EX_NOACTIVATE);
    EXPECT_TRUE(styles & WS_EX_TOPMOST);
}

// Leaving the settings, the emblem does not keep the keyboard focus: the window the user had in
// front before gets it back.
TEST_F(ShownDesktopBackendTest, LeavingSettingsModeGivesTheFocusBackAndStaysShown) {
    // A shown window stands in for the one the user works in; it must hold the foreground before
    // settings mode takes it.
    TestWindow chat(RECT{700, 100, 1000, 400}, true);
    SetForegroundWindow(chat.handle());
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == chat.handle(); }));
    backend_->SetMode(true, 104);
    SetForegroundWindow(handle());
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == handle(); }));
    EXPECT_TRUE(IsWindowVisible(handle()));

    backend_->SetMode(false, 104);
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == chat.handle(); }))
        << "the window the user had in front";
    EXPECT_NE(GetFocus(), handle());
    EXPECT_TRUE(IsWindowVisible(handle()));
    EXPECT_TRUE(ExStyles(handle()) & WS_EX_TOPMOST);
}

TEST_F(DesktopBackendTest, WritesTheStylesOnlyWhenABitChanges) {
    PlaceCursor(10, 10);
    backend_->UpdatePassThrough();
    PumpPending();
    const int changes = window_->exStyleChanges;
    for (int i = 0; i < 5; ++i) backend_->UpdatePassThrough();
    EXPECT_EQ(window_->exStyleChanges, changes);

    PlaceCursor(220, 302);
    backend_->UpdatePassThrough();
    EXPECT_EQ(window_->exStyleChanges, changes + 1);
}

TEST_F(ShownDesktopBackendTest, TheTimerFollowsThePointerAndIsNotPassedOn) {
    PlaceCursor(220, 302);
    backend_->UpdatePassThrough();
    ASSERT_FALSE(ExStyles(handle()) & WS_EX_TRANSPARENT);

    // No UpdatePassThrough call from here on: only the backend's timer, run while PumpUntil
    // dispatches messages, can notice the moves.
    PlaceCursor(10, 10);
    EXPECT_TRUE(PumpUntil([&] { return (ExStyles(handle()) & WS_EX_TRANSPARENT) != 0; }));
    PlaceCursor(220, 302);
    EXPECT_TRUE(PumpUntil([&] { return (ExStyles(handle()) & WS_EX_TRANSPARENT) == 0; }));
    // None of the backend's timer messages reached the test window's own handling.
    EXPECT_EQ(window_->passThroughTimerTicks, 0);
}

// Hidden, the window is not polled at all; shown, often with the pointer near and seldom with it
// far. Polling a hidden window was most of the program's idle cost under Wine.
TEST_F(ShownDesktopBackendTest, TheTimerRunsOnlyWhileShownAndSlowsWithThePointerFar) {
    PlaceCursor(220, 302);
    // Tick evaluates the pointer at once; at the centre it gives the near period.
    backend_->Tick();
    EXPECT_EQ(backend_->TimerPeriodMs(), kNearPeriodMs);

    PlaceCursor(1100, 1000);  // beyond the 600 x 600 window and its margin
    EXPECT_TRUE(PumpUntil([&] { return backend_->TimerPeriodMs() == kFarPeriodMs; }));
    PlaceCursor(650, 300);  // in the margin
    EXPECT_TRUE(PumpUntil([&] { return backend_->TimerPeriodMs() == kNearPeriodMs; }));

    ShowWindow(handle(), SW_HIDE);
    // Hiding stops polling without any pumping: the period reads 0, and KillTimer fails because no
    // timer with that id exists.
    EXPECT_EQ(backend_->TimerPeriodMs(), 0u);
    EXPECT_FALSE(KillTimer(handle(), Win32DesktopBackend::kTimerId)) << "no timer while hidden";
    ShowWindow(handle(), SW_SHOWNOACTIVATE);
    // Showing restarts the timer and re-evaluates the styles. The cursor, still at (650, 300) in
    // the margin, is outside the hit square, so the window becomes click-through.
    EXPECT_EQ(backend_->TimerPeriodMs(), kNearPeriodMs);
    ASSERT_TRUE(ExStyles(handle()) & WS_EX_TRANSPARENT) << "brought in line when shown";
    PlaceCursor(220, 302);
    EXPECT_TRUE(PumpUntil([&] { return (ExStyles(handle()) & WS_EX_TRANSPARENT) == 0; }))
        << "the timer runs again";
}

TEST_F(DesktopBackendTest, AHiddenWindowGetsNoTimer) {
    EXPECT_EQ(backend_->TimerPeriodMs(), 0u);
    EXPECT_FALSE(KillTimer(handle(), Win32DesktopBackend::kTimerId));
}

TEST_F(DesktopBackendTest, PressHeldWithCaptureKeepsTheMouseOutsideTheSquare) {
    PlaceCursor(220, 302);
    INPUT press{};
    press.type = INPUT_MOUSE;
    press.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    // An injected press, seen by GetAsyncKeyState, plus capture taken by this window together make
    // the press that the backend treats as begun on the emblem.
    ASSERT_EQ(SendInput(1, &press, sizeof(press)), 1u);
    PumpPending();
    SetCapture(handle());
    PlaceCursor(10, 10);
    // The value is negative only while the button is down.
    if (GetAsyncKeyState(VK_LBUTTON) >= 0) {
        ReleaseCapture();
        GTEST_SKIP() << "this display does not report the injected button press";
    }
    backend_->UpdatePassThrough();
    EXPECT_FALSE(ExStyles(handle()) & WS_EX_TRANSPARENT);

    // Still held, but nobody holds the capture: not a press that began on the emblem.
    ReleaseCapture();
    backend_->UpdatePassThrough();
    EXPECT_TRUE(ExStyles(handle()) & WS_EX_TRANSPARENT);

    // The button is released so that later tests do not start with it held.
    INPUT release{};
    release.type = INPUT_MOUSE;
    release.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &release, sizeof(release));
    PumpPending();
}

TEST_F(DesktopBackendTest, ClicksDoNotActivateTheWindowInEmblemMode) {
    const auto mouseActivate = [&] {
        return SendMessageW(handle(), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(handle()),
                            MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    };
    // MA_NOACTIVATE leaves the foreground window where it is when the emblem is clicked.
    EXPECT_EQ(mouseActivate(), MA_NOACTIVATE);
    backend_->SetMode(true, 104);
    EXPECT_EQ(mouseActivate(), MA_ACTIVATE);
    backend_->SetMode(false, 104);
    EXPECT_EQ(mouseActivate(), MA_NOACTIVATE);

    backend_.reset();
    // With the backend gone, the window's default handling answers, so the backend stops
    // intercepting messages when destroyed.
    EXPECT_EQ(mouseActivate(), MA_ACTIVATE);
}

TEST_F(DesktopBackendTest, OurBitsSurviveAForeignRewriteOfTheExtendedStyle) {
    PlaceCursor(10, 10);
    backend_->UpdatePassThrough();
    ASSERT_EQ(ExStyles(handle()) & kPassThroughStyles, kPassThroughStyles);

    // What the UI toolkit does when its window flags change. (The system may add frame bits.)
    constexpr LONG_PTR kLooked = WS_EX_LAYERED | kPassThroughStyles;
    // The rewrite drops every bit the backend set; the check right after it sees them back without
    // another UpdatePassThrough.
    SetWindowLongPtrW(handle(), GWL_EXSTYLE, WS_EX_LAYERED);
    EXPECT_EQ(ExStyles(handle()) & kLooked, WS_EX_LAYERED | kPassThroughStyles);

    backend_->SetMode(true, 104);
    // In settings mode, a rewrite that adds the emblem bits has them stripped again.
    SetWindowLongPtrW(handle(), GWL_EXSTYLE,
                      WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT);
    EXPECT_EQ(ExStyles(handle()) & kLooked, WS_EX_LAYERED) << "an ordinary window in settings";

    // Once the controller is gone the styles are the toolkit's again.
    backend_.reset();
    SetWindowLongPtrW(handle(), GWL_EXSTYLE, WS_EX_LAYERED);
    EXPECT_EQ(ExStyles(handle()) & kLooked, WS_EX_LAYERED);
}

TEST_F(ShownDesktopBackendTest, DestructionStopsTheTimer) {
    ASSERT_NE(backend_->TimerPeriodMs(), 0u);
    backend_.reset();
    EXPECT_FALSE(KillTimer(handle(), Win32DesktopBackend::kTimerId));
}

// The UI toolkit may destroy its window and make a new one: the backend moves over with its mode.
TEST_F(ShownDesktopBackendTest, MovesToAReplacementWindowWithItsMode) {
    backend_->SetMode(true, 120);
    // Detach stops the timer and leaves the backend without a window, while keeping its mode and
    // size.
    backend_->Detach();
    EXPECT_FALSE(KillTimer(handle(), Win32DesktopBackend::kTimerId)) << "the old timer stopped";
    EXPECT_FALSE(backend_->RestorePosition(10, 10)) << "no window, no move";

    TestWindow replacement(RECT{0, 0, 600, 600}, true);
    // A foreign WS_EX_NOACTIVATE, which Attach must remove because the remembered mode is
    // settings.
    SetWindowLongPtrW(replacement.handle(), GWL_EXSTYLE, WS_EX_NOACTIVATE);
    backend_->Attach(replacement.handle());
    EXPECT_TRUE(backend_->settingsMode());
    EXPECT_EQ(backend_->emblemSize(), 120.0);
    EXPECT_FALSE(ExStyles(replacement.handle()) & WS_EX_NOACTIVATE) << "settings mode at once";
    EXPECT_EQ(SendMessageW(replacement.handle(), WM_MOUSEACTIVATE,
                           reinterpret_cast<WPARAM>(replacement.handle()),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_ACTIVATE);
    backend_->SetMode(false, 120);
    EXPECT_EQ(ExStyles(replacement.handle()) & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW),
              WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
    EXPECT_EQ(SendMessageW(replacement.handle(), WM_MOUSEACTIVATE,
                           reinterpret_cast<WPARAM>(replacement.handle()),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
    EXPECT_EQ(SendMessageW(handle(), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(handle()),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_ACTIVATE)
        << "the old window is left alone";
    backend_.reset();
    EXPECT_FALSE(KillTimer(replacement.handle(), Win32DesktopBackend::kTimerId));
}

TEST_F(DesktopBackendTest, RestorePositionMovesOnlyWhenTheEmblemCentreIsOnAMonitor) {
    const auto topLeft = [&] {
        RECT bounds{};
        GetWindowRect(handle(), &bounds);
        return POINT{bounds.left, bounds.top};
    };
    // Wine has one monitor at the origin, where logical and physical corners scale alike.
    const std::vector<MonitorLayout> monitors = MonitorLayouts();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds.x, 0);
    EXPECT_EQ(monitors[0].scale, scale_);

    EXPECT_TRUE(backend_->RestorePosition(50.7, 60.2));
    // Positions are logical and rounded to the nearest physical pixel: at 1.5, 50.7 gives 76.05
    // and the window goes to 76.
    EXPECT_EQ(topLeft().x, std::lround(50.7 * scale_));
    EXPECT_EQ(topLeft().y, std::lround(60.2 * scale_));

    // The corner is off-screen but the emblem's centre is on the monitor.
    EXPECT_TRUE(backend_->RestorePosition(-100, -150));
    EXPECT_EQ(topLeft().x, std::lround(-100 * scale_));
    EXPECT_EQ(topLeft().y, std::lround(-150 * scale_));

    // Far off every monitor: the call reports false, and the window keeps its last position, as
    // checked below.
    EXPECT_FALSE(backend_->RestorePosition(-5000, -5000));
    EXPECT_FALSE(backend_->RestorePosition(100000, 40));
    EXPECT_EQ(topLeft().x, std::lround(-100 * scale_));
}

}  // namespace
}  // namespace bexel
