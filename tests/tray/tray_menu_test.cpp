/*
 * Checks the entries that trayMenu builds from a state struct: the full list of nine for one
 * state, the status line with and without a group, and how the visibility label and the pause and
 * lock checks follow the state. Fields left out of a designated initializer keep their defaults.
 */
#include "tray/tray_menu.h"

#include <gtest/gtest.h>

namespace bexel {
namespace {

TEST(TrayMenu, NineItemsWithKeysLabelsAndStates) {
    const auto items = trayMenu({.visible = true,
                                 .paused = false,
                                 .locked = true,
                                 .status = "В группе",
                                 .joined = true,
                                 .peers = 2});
    using enum MenuItemType;
    // Each entry is key, type, label and two flags. Of all nine, the last flag is true only for
    // the lock checkbox, the one state set with locked. Separators have an empty key and label.
    const std::vector<MenuItem> expected = {
        {"sync", normal, "Синхронизировать…", true, false},
        {"status", normal, "В группе · рядом 2", false, false},
        {"", separator, "", false, false},
        {"visible", normal, "Скрыть сердце", true, false},
        {"pause", checkbox, "Пауза", true, false},
        {"lock", checkbox, "Закрепить положение", true, true},
        {"settings", normal, "Оформление и настройки…", true, false},
        {"", separator, "", false, false},
        {"quit", normal, "Выход", true, false},
    };
    EXPECT_EQ(items, expected);
}

TEST(TrayMenu, StatusLineAddsThePeerCountOnlyWhileJoined) {
    struct Case {
        std::string status;
        bool joined;
        int peers;
        std::string line;
    };
    const Case cases[] = {
        {"В группе", true, 2, "В группе · рядом 2"},
        {"В группе", true, 0, "В группе · рядом 0"},
        {"Подключение…", false, 2, "Подключение…"},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        const auto items = trayMenu({.status = c.status, .joined = c.joined, .peers = c.peers});
        // Index 1 is the status entry, as in the full list above.
        EXPECT_EQ(items[1].label, c.line) << c.status << " " << c.joined << " " << c.peers;
    }
}

TEST(TrayMenu, FollowsVisibilityPauseAndLock) {
    const auto items = trayMenu({.visible = false, .paused = true, .locked = false});
    EXPECT_EQ(items[3].label, "Показать сердце");
    EXPECT_TRUE(items[4].checked);
    EXPECT_FALSE(items[5].checked);
}

}  // namespace
}  // namespace bexel
