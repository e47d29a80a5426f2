#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

namespace bexel {

inline constexpr std::string_view kTrayIconAsset = "assets/tray.ico";
// Texts in the source language, translated where they are shown (context "TrayMenu").
inline constexpr std::string_view kTrayTooltip =
    QT_TRANSLATE_NOOP("TrayMenu", "Bexel · маленький знак внимания");
inline constexpr std::string_view kTrayError = QT_TRANSLATE_NOOP(
    "TrayMenu", "Не удалось создать значок в трее. Настройки доступны правой кнопкой по сердцу.");

enum class MenuItemType { normal, checkbox, separator };

// One entry of the tray's context menu. Separators have no key and no label.
struct MenuItem {
    std::string key;
    MenuItemType type = MenuItemType::normal;
    std::string label;
    bool enabled = true;
    bool checked = false;

    bool operator==(const MenuItem&) const = default;
};

// What the menu shows, taken from the shell and the sync client at the time it is built.
struct MenuState {
    bool visible = true;
    bool paused = false;
    bool locked = false;
    std::string status{};
    bool joined = false;
    int peers = 0;
};

// kTrayTooltip or kTrayError as the user reads it.
std::string trayText(std::string_view source);

// The connection status, translated, with the number of other devices only while joined to the
// group.
std::string trayStatusLine(std::string_view status, bool joined, int peers);

// The nine items of the tray menu, top to bottom.
std::vector<MenuItem> trayMenu(const MenuState& state);

}  // namespace bexel
