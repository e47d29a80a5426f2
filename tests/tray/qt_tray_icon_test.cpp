/*
 * Tests the Qt tray adapter against a real QSystemTrayIcon. A RecordingListener counts presses and
 * collects chosen keys, and the fixture connects it to a QtTrayIcon built from the source folder.
 * Each test fills the menu through trayMenu, then inspects or triggers its QAction objects.
 * Actions are found by their displayed labels, so these tests depend on the exact texts trayMenu
 * produces.
 */
#include "tray/qt_tray_icon.h"

#include "qt_test_app.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace bexel {
namespace {

// Availability changes are ignored; only presses and chosen keys are recorded.
class RecordingListener : public TrayListener {
  public:
    void trayPressed() override { ++presses; }
    void trayItemChosen(const std::string& key) override { chosen.push_back(key); }
    void trayAvailabilityChanged(bool) override {}

    int presses = 0;
    std::vector<std::string> chosen;
};

class QtTrayIconTest : public ::testing::Test {
  protected:
    // The application is made once per suite, before any fixture constructs its QtTrayIcon.
    static void SetUpTestSuite() { testApplication("tray_tests"); }

    QtTrayIconTest() { tray.setListener(&listener); }

    // Searches only the top level of the menu and returns null when no action shows exactly that
    // text.
    QAction* action(const char* text) {
        for (QAction* a : tray.menu()->actions()) {
            if (a->text() == text) return a;
        }
        return nullptr;
    }

    RecordingListener listener;
    QtTrayIcon tray{BEXEL_SOURCE_DIR};
};

TEST_F(QtTrayIconTest, WithoutASystemTrayTheIconFails) {
    // Runs only where no tray exists; there setIcon has to report failure.
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
    EXPECT_FALSE(tray.setIcon(kTrayIconAsset));
}

TEST_F(QtTrayIconTest, BuildsTheMenuWithItsStates) {
    ASSERT_TRUE(tray.setMenu(trayMenu(
        {.visible = true, .paused = true, .status = "В группе", .joined = true, .peers = 1})));
    const auto actions = tray.menu()->actions();
    // The layout is checked by position: nine actions with separators at 2 and 7, and a disabled
    // status line at 1 that joins status and peer count with a middle dot.
    ASSERT_EQ(actions.size(), 9);
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_TRUE(actions[7]->isSeparator());
    EXPECT_EQ(actions[1]->text(), "В группе · рядом 1");
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[4]->isCheckable());
    EXPECT_TRUE(actions[4]->isChecked());
    EXPECT_FALSE(actions[5]->isChecked());
    EXPECT_FALSE(actions[0]->isCheckable());
}

TEST_F(QtTrayIconTest, ChoicesReportTheirKeys) {
    tray.setMenu(trayMenu({}));
    action("Пауза")->trigger();
    action("Выход")->trigger();
    action("Синхронизировать…")->trigger();
    EXPECT_EQ(listener.chosen, (std::vector<std::string>{"pause", "quit", "sync"}));
}

TEST_F(QtTrayIconTest, AnUpdateKeepsTheOpenMenusActions) {
    tray.setMenu(trayMenu({.visible = true}));
    QAction* visible = action("Скрыть сердце");
    ASSERT_NE(visible, nullptr);
    // The second setMenu has to reuse the same QAction and only change its text and state. A
    // pointer taken from the earlier menu therefore still resolves under the new label and still
    // reports the visible key.
    tray.setMenu(trayMenu({.visible = false, .locked = true}));
    EXPECT_EQ(action("Показать сердце"), visible);
    EXPECT_TRUE(action("Закрепить положение")->isChecked());
    visible->trigger();
    EXPECT_EQ(listener.chosen, (std::vector<std::string>{"visible"}));
}

TEST_F(QtTrayIconTest, ADestroyedIconTakesNoMoreCalls) {
    // After destroy, each setter returns false instead of acting on the released icon.
    tray.destroy();
    EXPECT_FALSE(tray.setMenu(trayMenu({})));
    EXPECT_FALSE(tray.setToolTip(kTrayTooltip));
    EXPECT_FALSE(tray.setIcon(kTrayIconAsset));
}

}  // namespace
}  // namespace bexel
