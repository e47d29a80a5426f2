/*
 * Turns a MenuState into the tray's menu items, translating every label at build time: menu texts
 * in context "TrayMenu", the relay status in "SyncStatus". The helpers fill MenuItem fields in
 * declaration order: key, type, label, enabled, checked. A chosen item reaches the listener by its
 * key, so the keys, not the labels, identify the commands.
 */
#include "tray/tray_menu.h"

#include <QCoreApplication>

namespace bexel {
namespace {

// A plain command item. Only the status line passes enabled false, so it shows but cannot be
// chosen.
MenuItem action(std::string key, std::string label, bool enabled = true) {
    return {std::move(key), MenuItemType::normal, std::move(label), enabled, false};
}

MenuItem toggle(std::string key, std::string label, bool checked) {
    return {std::move(key), MenuItemType::checkbox, std::move(label), true, checked};
}

// Separators get an empty key, so the test geometry printout skips them, while layout comparison
// still matches them by type.
MenuItem divider() {
    return {"", MenuItemType::separator, "", false, false};
}

std::string text(const QString& translated) {
    return translated.toStdString();
}

}  // namespace

// translate needs a NUL-terminated source text, hence the copy out of the string_view.
std::string trayText(std::string_view source) {
    return text(QCoreApplication::translate("TrayMenu", std::string(source).c_str()));
}

std::string trayStatusLine(std::string_view status, bool joined, int peers) {
    // The relay client's status comes in the source language, marked for translation where it
    // is made.
    std::string line = text(QCoreApplication::translate("SyncStatus", std::string(status).c_str()));
    // The count goes in as the plural number n, so translations can pick the right plural form and
    // %n becomes the number, e.g. peers 2 puts 2 in its place.
    if (joined) {
        line += text(QCoreApplication::translate(
            "TrayMenu", " · рядом %n",
            "tray menu's status line, after the status: the number of the group's other devices "
            "online",
            peers));
    }
    return line;
}

// Every key and type stays fixed whatever the state; "visible" only swaps its label. That keeps
// the layout equal between rebuilds, so an open menu's actions are updated in place rather than
// recreated.
std::vector<MenuItem> trayMenu(const MenuState& state) {
    return {
        action("sync", text(QCoreApplication::translate("TrayMenu", "Синхронизировать…",
                                                        "opens the settings at the group code"))),
        action("status", trayStatusLine(state.status, state.joined, state.peers), false),
        divider(),
        action("visible", state.visible
                              ? text(QCoreApplication::translate("TrayMenu", "Скрыть сердце",
                                                                 "hides the emblem, a heart"))
                              : text(QCoreApplication::translate("TrayMenu", "Показать сердце",
                                                                 "shows the emblem again"))),
        toggle("pause",
               text(QCoreApplication::translate("TrayMenu", "Пауза",
                                                "a check item: beats are neither sent nor played")),
               state.paused),
        toggle("lock",
               text(QCoreApplication::translate("TrayMenu", "Закрепить положение",
                                                "a check item: the emblem cannot be dragged")),
               state.locked),
        action("settings",
               text(QCoreApplication::translate("TrayMenu", "Оформление и настройки…"))),
        divider(),
        action("quit", text(QCoreApplication::translate("TrayMenu", "Выход", "ends the program"))),
    };
}

}  // namespace bexel
