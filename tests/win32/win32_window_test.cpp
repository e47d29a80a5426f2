/*
 * Tests Win32Window through FakeHostWindow, whose overrides record what the base class asks for:
 * the bounds it creates, the DPI it reads, the title bar theme it sets, and the open, closing and
 * replacing hooks. Each test calls Open, sends real messages into the window (DPI changes,
 * resizes, destruction, colorization changes), then checks how the base reacted. ChannelHostWindow
 * adds a desktop channel whose life follows the window's. TitleBarThemeTest saves and restores the
 * user's theme registry value around each test.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "desktop_channel.h"
#include "test_window.h"
#include "win32_window.h"

namespace bexel {
namespace {

using test::PumpPending;
using test::TestWindow;

// The per-user registry location the title bar theme is read from; the fixture below edits it.
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// The owner's own answer to a DPI change, as the UI toolkit gives it when its own move caused the
// change: it has sized the window for the new scale already and keeps that, whatever rectangle
// the system suggests. Counts the changes it saw.
int ownerDpiChanges = 0;
constexpr RECT kOwnersRect{70, 80, 70 + 300, 80 + 200};
// Sets the owner's fixed rectangle whatever lParam suggests and returns 0. If the window ends
// anywhere else, the base moved it after the owner did.
LRESULT CALLBACK ScalingOwnerProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DPICHANGED) {
        ++ownerDpiChanges;
        SetWindowPos(window, nullptr, kOwnersRect.left, kOwnersRect.top,
                     kOwnersRect.right - kOwnersRect.left, kOwnersRect.bottom - kOwnersRect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A window object over a plain window, with a chosen monitor DPI and a record of title bar changes.
class FakeHostWindow : public Win32Window {
  public:
    using Win32Window::AdoptWindow;

    // Returned for every monitor; 96 means a scale of 1.
    UINT dpi = 96;
    bool openSucceeds = true;
    bool replacing = false;  // the owner is about to make a new window
    RECT createdBounds{};
    std::vector<bool> titleBarDark;
    int closings = 0;
    int replacings = 0;

  protected:
    // Records the bounds the base computed and installs ScalingOwnerProcedure as the new window's
    // procedure.
    HWND CreateNativeWindow(const std::wstring&, const RECT& bounds) override {
        createdBounds = bounds;
        HWND window = TestWindow::CreatePlain(bounds);
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ScalingOwnerProcedure));
        return window;
    }
    UINT MonitorDpi(HMONITOR) override { return dpi; }
    void SetTitleBarDark(HWND, bool dark) override { titleBarDark.push_back(dark); }
    bool OnOpened() override { return openSucceeds; }
    void OnClosing() override { ++closings; }
    bool IsBeingReplaced() override { return replacing; }
    void OnReplacing() override { ++replacings; }
};

bool RectEquals(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Win32Window, OpensHiddenAtTheOriginAndSizeScaledByTheMonitorDpi) {
    struct {
        UINT dpi;
        RECT bounds;
    } const cases[] = {
        {96, {10, 10, 1290, 730}}, {144, {15, 15, 1935, 1095}}, {120, {12, 12, 1612, 912}}};
    for (const auto& c : cases) {
        FakeHostWindow window;
        window.dpi = c.dpi;
        ASSERT_TRUE(window.Open(L"bexel", {10, 10}, {1280, 720}));
        EXPECT_TRUE(RectEquals(window.createdBounds, c.bounds)) << c.dpi;
        EXPECT_NE(window.WindowHandle(), nullptr);
        EXPECT_FALSE(IsWindowVisible(window.WindowHandle()));
    }
}

TEST(Win32Window, OpenFailsWhenOnOpenedFails) {
    FakeHostWindow window;
    window.openSucceeds = false;
    EXPECT_FALSE(window.Open(L"bexel", {10, 10}, {1280, 720}));
}

TEST(Win32Window, ShowInactiveShowsWithoutActivating) {
    HWND active = GetActiveWindow();
    FakeHostWindow window;
    ASSERT_TRUE(window.Open(L"bexel", {10, 10}, {320, 240}));
    // Returns whether the window was already visible: false on the first call, true once it is
    // shown.
    EXPECT_FALSE(window.ShowInactive());
    PumpPending();
    EXPECT_TRUE(IsWindowVisible(window.WindowHandle()));
    EXPECT_EQ(GetActiveWindow(), active);
    EXPECT_TRUE(window.ShowInactive());
}

TEST(Win32Window, LeavesADpiChangeToTheOwnerAndNeverSetsTheSuggestedRectangle) {
    FakeHostWindow window;
    ASSERT_TRUE(window.Open(L"bexel", {10, 10}, {320, 240}));
    const int changesBefore = ownerDpiChanges;
    RECT suggested{40, 50, 40 + 480, 50 + 360};
    // Suggests 480x360 at 40,50 for 144 DPI. The owner sets kOwnersRect instead, and the window
    // must still have it afterwards, so the base neither applied the suggestion nor scaled the
    // owner's size a second time.
    SendMessageW(window.WindowHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(ownerDpiChanges, changesBefore + 1);
    RECT bounds{};
    GetWindowRect(window.WindowHandle(), &bounds);
    EXPECT_TRUE(RectEquals(bounds, kOwnersRect))
        << "scaled twice: " << bounds.left << "," << bounds.top << " " << bounds.right - bounds.left
        << "x" << bounds.bottom - bounds.top;
}

TEST(Win32Window, ChildContentFillsTheClientAreaAndFollowsItsSize) {
    FakeHostWindow window;
    ASSERT_TRUE(window.Open(L"bexel", {10, 10}, {320, 240}));
    HWND child =
        TestWindow::CreatePlain({0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, window.WindowHandle());
    // After attaching, the child's client rectangle must equal the window's client rectangle, both
    // now and after a resize.
    window.AttachContent(child);
    const auto childMatchesClient = [&] {
        RECT childBounds{};
        GetClientRect(child, &childBounds);
        return RectEquals(childBounds, window.ClientRect());
    };
    EXPECT_EQ(GetParent(child), window.WindowHandle());
    EXPECT_TRUE(childMatchesClient());

    const RECT before = window.ClientRect();
    SetWindowPos(window.WindowHandle(), nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    // Makes sure the resize actually changed the client area, so the next check tests that the
    // child followed.
    ASSERT_FALSE(RectEquals(window.ClientRect(), before));
    EXPECT_TRUE(childMatchesClient());
}

TEST(Win32Window, DestroyingTheWindowEndsTheMessageLoopWithCodeZero) {
    // Drains earlier messages so a WM_QUIT left over from a previous test is not taken for this
    // one's.
    PumpPending();
    FakeHostWindow window;
    ASSERT_TRUE(window.Open(L"bexel", {10, 10}, {320, 240}));
    window.SetQuitWhenDestroyed(true);
    const int closingsBefore = window.closings;

    DestroyWindow(window.WindowHandle());
    // Destruction clears the handle and runs OnClosing once; with the quit flag set, it queues
    // WM_QUIT with exit code 0.
    EXPECT_EQ(window.WindowHandle(), nullptr);
    EXPECT_EQ(window.closings, closingsBefore + 1);
    MSG quit{};
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
}

TEST(Win32Window, DestroyingWithoutTheQuitFlagPostsNothing) {
    PumpPending();
    FakeHostWindow window;
    ASSERT_TRUE(window.Open(L"bexel", {10, 10}, {320, 240}));
    // Teardown also destroys the window, but without SetQuitWhenDestroyed no WM_QUIT is posted.
    window.Teardown();
    EXPECT_EQ(window.WindowHandle(), nullptr);
    MSG quit{};
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(Win32Window, AWindowReplacedByItsOwnerKeepsTheProgramRunningAndMovesToTheNewOne) {
    PumpPending();
    FakeHostWindow window;
    ASSERT_TRUE(window.Open(L"bexel", {10, 10}, {320, 240}));
    window.SetQuitWhenDestroyed(true);
    const int closingsBefore = window.closings;

    // While IsBeingReplaced answers true, destruction calls OnReplacing instead of OnClosing and
    // posts no quit.
    window.replacing = true;
    DestroyWindow(window.WindowHandle());
    EXPECT_EQ(window.WindowHandle(), nullptr);
    EXPECT_EQ(window.replacings, 1);
    EXPECT_EQ(window.closings, closingsBefore) << "no teardown";
    MSG quit{};
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "no quit";

    HWND replacement = TestWindow::CreatePlain({10, 10, 330, 250});
    // After AdoptWindow, the quit flag and hooks apply to the new handle, so destroying it with
    // replacing false closes and quits as the first window would have.
    ASSERT_TRUE(window.AdoptWindow(replacement));
    EXPECT_EQ(window.WindowHandle(), replacement);

    // The host's behaviours follow the new window: its end is the program's end, as before.
    window.replacing = false;
    DestroyWindow(replacement);
    EXPECT_EQ(window.closings, closingsBefore + 1);
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
}

// Holds the desktop channel the way the host window does: opened with the window, released when
// the window closes.
class ChannelHostWindow : public FakeHostWindow {
  public:
    // Declared before desktop, so it is destroyed after it.
    Messenger messenger;
    std::unique_ptr<Win32DesktopChannel> desktop;

  protected:
    // Creates the channel once the window exists, which registers kDesktopChannel on messenger.
    bool OnOpened() override {
        desktop = std::make_unique<Win32DesktopChannel>(WindowHandle(), messenger);
        return true;
    }
    // Releasing the channel removes its handler from messenger.
    void OnClosing() override { desktop.reset(); }
};

TEST(Win32Window, DestroyingReleasesTheDesktopChannelThenEndsTheLoop) {
    PumpPending();
    ChannelHostWindow window;
    ASSERT_TRUE(window.Open(L"bexel", {10, 10}, {320, 240}));
    window.SetQuitWhenDestroyed(true);
    ASSERT_TRUE(window.messenger.hasHandler(kDesktopChannel));

    // The channel's subclass procedure sees WM_DESTROY first and is removed while it runs.
    DestroyWindow(window.WindowHandle());
    // By the time DestroyWindow returns, OnClosing has released the channel, its handler is gone,
    // and the quit message is queued.
    EXPECT_EQ(window.desktop, nullptr);
    EXPECT_FALSE(window.messenger.hasHandler(kDesktopChannel));
    MSG quit{};
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
}

// The user's own theme value is put back after each test.
class TitleBarThemeTest : public testing::Test {
  protected:
    // Saves the value only if it exists as a DWORD; otherwise TearDown deletes whatever a test
    // wrote.
    void SetUp() override {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD,
                         nullptr, &value, &size) == ERROR_SUCCESS) {
            saved_ = value;
        }
    }
    void TearDown() override {
        if (saved_) {
            SetLightTheme(*saved_);
        } else {
            RemoveLightTheme();
        }
    }

    // As the test below reads it, 0 gives a dark title bar and 1 a light one.
    static void SetLightTheme(DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, REG_DWORD,
                                  &value, sizeof(value)),
                  ERROR_SUCCESS);
    }
    static void RemoveLightTheme() {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue);
    }

  private:
    std::optional<DWORD> saved_;
};

TEST_F(TitleBarThemeTest, FollowsTheAppThemeAndRereadsItOnColorizationChanges) {
    SetLightTheme(0);
    FakeHostWindow window;
    ASSERT_TRUE(window.Open(L"bexel", {10, 10}, {320, 240}));
    // Open reads the value once, and 0 records a single dark entry.
    EXPECT_EQ(window.titleBarDark, std::vector<bool>{true});

    SetLightTheme(1);
    // A colorization change makes the window read the value again, and 1 appends false.
    SendMessageW(window.WindowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    EXPECT_EQ(window.titleBarDark, (std::vector<bool>{true, false}));

    RemoveLightTheme();
    SendMessageW(window.WindowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    // With the value gone nothing is appended, so the last setting stays in place.
    EXPECT_EQ(window.titleBarDark.size(), 2u);
}

TEST_F(TitleBarThemeTest, AMissingValueLeavesTheTitleBarAlone) {
    RemoveLightTheme();
    // A missing value reads as nullopt, and Open then never calls SetTitleBarDark.
    EXPECT_EQ(ReadDarkAppTheme(), std::nullopt);
    FakeHostWindow window;
    ASSERT_TRUE(window.Open(L"bexel", {10, 10}, {320, 240}));
    EXPECT_TRUE(window.titleBarDark.empty());
}

}  // namespace
}  // namespace bexel
