#include "tray/tray_menu.h"

namespace bexel {
namespace {

MenuItem action(std::string key, std::string label, bool enabled = true) {
    return {std::move(key), MenuItemType::normal, std::move(label), enabled, false};
}

MenuItem toggle(std::string key, std::string label, bool checked) {
    return {std::move(key), MenuItemType::checkbox, std::move(label), true, checked};
}

MenuItem divider() {
    return {"", MenuItemType::separator, "", false, false};
}

}  // namespace

std::string trayStatusLine(std::string_view status, bool joined, int peers) {
    std::string line(status);
    if (joined) line += " · рядом " + std::to_string(peers);
    return line;
}

std::vector<MenuItem> trayMenu(const MenuState& state) {
    return {
        action("sync", "Синхронизировать…"),
        action("status", trayStatusLine(state.status, state.joined, state.peers), false),
        divider(),
        action("visible", state.visible ? "Скрыть сердце" : "Показать сердце"),
        toggle("pause", "Пауза", state.paused),
        toggle("lock", "Закрепить положение", state.locked),
        action("settings", "Оформление и настройки…"),
        divider(),
        action("quit", "Выход"),
    };
}

}  // namespace bexel
