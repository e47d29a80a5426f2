#!/usr/bin/env bash
# The real bexel on a virtual X display with a tray (trayer), started once with the desktop in
# English and once in Russian (LANGUAGE and LANG): the tray menu and the settings screen show the
# texts of that language, and the group field's context menu, Qt's own, too. The texts are what
# the program reports of its widgets as they show (BEXEL_TEST_TEXTS), the menu is opened and its
# items clicked where it draws them, as a person does.
# Usage: languages_gui_test.sh DIST_DIR [SCREENSHOT_DIR]
set -uo pipefail

dist=$1
shots=${2:-}
# shellcheck source=../support/gui_test.sh
source "$(dirname "$0")/../support/gui_test.sh"

desktop_start "$work" 1280x1024x24 fail
(($? == 1)) && exit 1
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS  # no StatusNotifierItem host: XEmbed
unset QT_QPA_PLATFORM LC_ALL LC_MESSAGES        # the language comes from LANGUAGE and LANG

# What each language shows: "NAME=TEXT" as the program reports it; menu items by their key.
declare -A expected
expected[en]='sync=Sync…
status=Local heart
visible=Hide the heart
pause=Pause
lock=Lock position
settings=Look and settings…
quit=Quit
subtitle=A little sign: I’m here
closeButton.toolTip=Close settings
statusLine=Local heart
heading=Close, even when apart
heading=Your heart
fieldLabel=Group GUID
groupField.placeholder=Create a group or paste a code
createGroup=Create group
clearGroup=Disconnect
chip-gold=Gold
autoStartSwitch.accessibleName=Start when I sign in
serverToggle=Server
quitButton=Quit
saveButton=Save'
expected[ru]='sync=Синхронизировать…
status=Локальное сердце
visible=Скрыть сердце
pause=Пауза
lock=Закрепить положение
settings=Оформление и настройки…
quit=Выход
subtitle=Маленький знак: я рядом
closeButton.toolTip=Закрыть настройки
statusLine=Локальное сердце
heading=Ближе, даже на расстоянии
heading=Ваше сердце
fieldLabel=GUID группы
groupField.placeholder=Создайте группу или вставьте код
createGroup=Создать группу
clearGroup=Отключить
chip-gold=Золото
autoStartSwitch.accessibleName=Запускать при входе в систему
serverToggle=Сервер
quitButton=Выйти
saveButton=Сохранить'
# Qt's own text: the group field's context menu, its paste item (the shortcut after it aside).
declare -A paste=([en]='&Paste' [ru]='В&ставить')

window_sized() { windows_of "$1" | awk -v w="$2" -v h="$3" '$2 == w && $3 == h' | head -1; }
has_window_sized() { [[ -n "$(window_sized "$@")" ]]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
reported() { grep -qxF "bexel: text $2" "$1"; }

# Shoots the area WxH+X+Y of the screen into FILE until two shots in a row are alike.
shoot_still() {
    import -window root -crop "$2" +repage "$1.next.png"
    if [[ -f "$1" ]] && [[ $(compare -metric AE "$1" "$1.next.png" null: 2>&1) == 0 ]]; then
        rm -f "$1.next.png"
        return 0
    fi
    mv "$1.next.png" "$1"
    return 1
}
# The icon is a window of the program (class "bexel") embedded in trayer's panel.
tray_icon() {
    xwininfo -root -tree | awk '
        /"panel"/ { depth = match($0, /[^ ]/); inpanel = 1; next }
        inpanel && match($0, /[^ ]/) <= depth { inpanel = 0 }
        inpanel && /\("bexel" "bexel"\)/ { print; exit }'
}
has_tray_icon() { [[ -n "$(tray_icon)" ]]; }
open_menu() {
    local geometry before
    geometry=$(tray_icon | grep -o '[0-9]*x[0-9]*+[0-9-]*+[0-9-]* *+[0-9]*+[0-9]*' | awk '{print $2}')
    [[ -n $geometry ]] || return 1
    before=$(menu_openings "$log")
    xdotool mousemove $(($(cut -d+ -f2 <<<"$geometry") + 8)) $(($(cut -d+ -f3 <<<"$geometry") + 8)) click 1
    menu_open $bexel "$log" "$before"
}

trayer --edge top --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
pids+=($!)
desktop_wait 30 xdotool search --class trayer >/dev/null || fail "trayer did not start"

for language in en ru; do
    [[ $language == en ]] && locale=en_US.UTF-8 || locale=ru_RU.UTF-8
    log="$work/bexel-$language.log"
    env $(session "$language") LANGUAGE=$language LANG=$locale BEXEL_TEST_TEXTS=1 \
        BEXEL_TEST_MENU_GEOMETRY=1 "$dist/bexel" >"$log" 2>&1 &
    bexel=$!
    pids+=($bexel)
    desktop_wait 30 has_tray_icon || { fail "$language: no icon in the tray"; cat "$log" >&2; continue; }

    # The tray menu, then the settings screen from it, then the group field's context menu.
    open_menu || { fail "$language: the tray menu did not open"; continue; }
    if [[ -n $shots ]]; then
        read -r _ w h x y < <(menus_of $bexel | head -1)
        rm -f "$work/menu.png"
        desktop_wait 30 shoot_still "$work/menu.png" \
            "$((w + 40))x$((h + 40))+$((x - 20))+$((y - 20 < 0 ? 0 : y - 20))" &&
            cp "$work/menu.png" "$shots/tray-menu-$language.png"
    fi
    menu_choose $bexel "$log" settings || fail "$language: the settings item could not be clicked"
    desktop_wait 30 has_window_sized $bexel 540 710 || { fail "$language: settings did not open"; continue; }
    read -r _ _ _ left top < <(window_sized $bexel 540 710)
    desktop_wait 30 grep -q '^bexel: text saveButton=' "$log" || fail "$language: settings texts not reported"
    if [[ -n $shots ]]; then
        rm -f "$work/settings.png"
        desktop_wait 30 shoot_still "$work/settings.png" "540x710+$left+$top" &&
            cp "$work/settings.png" "$shots/settings-$language.png"
    fi
    xdotool mousemove $((left + 260)) $((top + 213)) click 3
    desktop_wait 30 grep -q "^bexel: text action=${paste[$language]}"$'\t' "$log" ||
        fail "$language: the group field's context menu says $(grep '^bexel: text action=' "$log" | tr '\n' '|')"
    xdotool key Escape

    while IFS= read -r line; do
        desktop_wait 10 reported "$log" "$line" ||
            fail "$language: expected \"$line\", saw: $(grep "^bexel: text ${line%%=*}=" "$log" | sort -u | tr '\n' '|')"
    done <<<"${expected[$language]}"

    # Quit from the settings screen; the next language starts a fresh copy.
    xdotool mousemove $((left + 50)) $((top + 680)) click 1
    desktop_wait 30 ended $bexel || fail "$language: Quit did not end the program"
done

((failures == 0)) && echo "PASS"
exit $((failures > 0))
