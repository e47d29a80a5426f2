#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "desktop_backend.h"
#include "pass_through.h"
#include "test_window.h"

namespace bexel {
namespace {

using test::PumpPending;
using test::PumpUntil;
using test::TestWindow;

constexpr LONG_PTR kOther = WS_EX_LAYERED | WS_EX_TOPMOST;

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

TEST_P(PassThroughStylesTest, FollowModeAndPointer) {
    const StylesCase& c = GetParam();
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
        StylesCase{"SettingsKeepsToolWindow",
                   kOther | kPassThroughStyles,
                   true,
                   100,
                   1.0,
                   {0, 0},
                   false,
                   kOther | WS_EX_TOOLWINDOW},
        StylesCase{"SettingsAddsNothing", kOther, true, 100, 1.0, {220, 302}, false, kOther}),
    [](const testing::TestParamInfo<StylesCase>& info) { return info.param.name; });

LONG_PTR ExStyles(HWND window) {
    return GetWindowLongPtrW(window, GWL_EXSTYLE);
}

// A real window at the top left of the screen, its client area large enough for the emblem.
class DesktopBackendTest : public testing::Test {
  protected:
    void SetUp() override {
        window_ = std::make_unique<TestWindow>(RECT{0, 0, 600, 600});
        backend_ = std::make_unique<Win32DesktopBackend>(window_->handle());
        // The emblem window's scale; the tests' points are in logical pixels.
        scale_ = GetDpiForWindow(window_->handle()) / 96.0;
    }
    void TearDown() override {
        backend_.reset();
        window_.reset();
    }

    void PlaceCursor(double logicalX, double logicalY) {
        const POINT point = window_->ScreenPoint(static_cast<int>(logicalX * scale_),
                                                 static_cast<int>(logicalY * scale_));
        ASSERT_TRUE(SetCursorPos(point.x, point.y));
        POINT actual{};
        GetCursorPos(&actual);
        ASSERT_EQ(actual.x, point.x);
        ASSERT_EQ(actual.y, point.y);
    }

    HWND handle() const { return window_->handle(); }

    std::unique_ptr<TestWindow> window_;
    std::unique_ptr<Win32DesktopBackend> backend_;
    double scale_ = 1.0;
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
    for (const auto& c : cases) {
        PlaceCursor(c.x, c.y);
        backend_->UpdatePassThrough();
        const LONG_PTR styles = ExStyles(handle());
        EXPECT_EQ((styles & WS_EX_TRANSPARENT) == 0, c.takesMouse) << c.x << ", " << c.y;
        EXPECT_TRUE(styles & WS_EX_NOACTIVATE);
        EXPECT_TRUE(styles & WS_EX_TOOLWINDOW);
    }
}

TEST_F(DesktopBackendTest, SettingsModeIsAnOrdinaryWindowThatKeepsToolWindow) {
    PlaceCursor(10, 10);
    backend_->SetMode(false, 104);
    ASSERT_TRUE(ExStyles(handle()) & WS_EX_TRANSPARENT);

    backend_->SetMode(true, 104);
    const LONG_PTR styles = ExStyles(handle());
    EXPECT_FALSE(styles & WS_EX_TRANSPARENT);
    EXPECT_FALSE(styles & WS_EX_NOACTIVATE);
    EXPECT_TRUE(styles & WS_EX_TOOLWINDOW);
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

TEST_F(DesktopBackendTest, TheTimerFollowsThePointerAndIsNotPassedOn) {
    PlaceCursor(220, 302);
    backend_->UpdatePassThrough();
    ASSERT_FALSE(ExStyles(handle()) & WS_EX_TRANSPARENT);

    PlaceCursor(10, 10);
    EXPECT_TRUE(PumpUntil([&] { return (ExStyles(handle()) & WS_EX_TRANSPARENT) != 0; }));
    PlaceCursor(220, 302);
    EXPECT_TRUE(PumpUntil([&] { return (ExStyles(handle()) & WS_EX_TRANSPARENT) == 0; }));
    EXPECT_EQ(window_->passThroughTimerTicks, 0);
}

TEST_F(DesktopBackendTest, PressHeldWithCaptureKeepsTheMouseOutsideTheSquare) {
    PlaceCursor(220, 302);
    INPUT press{};
    press.type = INPUT_MOUSE;
    press.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    ASSERT_EQ(SendInput(1, &press, sizeof(press)), 1u);
    PumpPending();
    SetCapture(handle());
    PlaceCursor(10, 10);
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
    EXPECT_EQ(mouseActivate(), MA_NOACTIVATE);
    backend_->SetMode(true, 104);
    EXPECT_EQ(mouseActivate(), MA_ACTIVATE);
    backend_->SetMode(false, 104);
    EXPECT_EQ(mouseActivate(), MA_NOACTIVATE);

    backend_.reset();
    EXPECT_EQ(mouseActivate(), MA_ACTIVATE);
}

TEST_F(DesktopBackendTest, OurBitsSurviveAForeignRewriteOfTheExtendedStyle) {
    PlaceCursor(10, 10);
    backend_->UpdatePassThrough();
    ASSERT_EQ(ExStyles(handle()) & kPassThroughStyles, kPassThroughStyles);

    // What the UI toolkit does when its window flags change. (The system may add frame bits.)
    constexpr LONG_PTR kLooked = WS_EX_LAYERED | kPassThroughStyles;
    SetWindowLongPtrW(handle(), GWL_EXSTYLE, WS_EX_LAYERED);
    EXPECT_EQ(ExStyles(handle()) & kLooked, WS_EX_LAYERED | kPassThroughStyles);

    backend_->SetMode(true, 104);
    SetWindowLongPtrW(handle(), GWL_EXSTYLE, WS_EX_LAYERED | WS_EX_NOACTIVATE);
    EXPECT_EQ(ExStyles(handle()) & kLooked, WS_EX_LAYERED | WS_EX_TOOLWINDOW);

    // Once the controller is gone the styles are the toolkit's again.
    backend_.reset();
    SetWindowLongPtrW(handle(), GWL_EXSTYLE, WS_EX_LAYERED);
    EXPECT_EQ(ExStyles(handle()) & kLooked, WS_EX_LAYERED);
}

TEST_F(DesktopBackendTest, DestructionStopsTheTimer) {
    backend_.reset();
    EXPECT_FALSE(KillTimer(handle(), Win32DesktopBackend::kTimerId));
}

// The UI toolkit may destroy its window and make a new one: the backend moves over with its mode.
TEST_F(DesktopBackendTest, MovesToAReplacementWindowWithItsMode) {
    backend_->SetMode(true, 120);
    backend_->Detach();
    EXPECT_FALSE(KillTimer(handle(), Win32DesktopBackend::kTimerId)) << "the old timer stopped";
    EXPECT_FALSE(backend_->RestorePosition(10, 10)) << "no window, no move";

    TestWindow replacement(RECT{0, 0, 600, 600});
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
    EXPECT_TRUE(backend_->RestorePosition(50.7, 60.2));
    EXPECT_EQ(topLeft().x, static_cast<int>(50.7 * scale_));
    EXPECT_EQ(topLeft().y, static_cast<int>(60.2 * scale_));

    // The corner is off-screen but the emblem's centre is on the monitor.
    EXPECT_TRUE(backend_->RestorePosition(-100, -150));
    EXPECT_EQ(topLeft().x, static_cast<int>(-100 * scale_));
    EXPECT_EQ(topLeft().y, static_cast<int>(-150 * scale_));

    EXPECT_FALSE(backend_->RestorePosition(-5000, -5000));
    EXPECT_FALSE(backend_->RestorePosition(100000, 40));
    EXPECT_EQ(topLeft().x, static_cast<int>(-100 * scale_));
}

}  // namespace
}  // namespace bexel
