#!/usr/bin/env bash
# The real bexel on a virtual X display with openbox, started before any tray exists. Without a
# tray: a right click on the emblem opens the settings screen, which shows the tray notice, takes
# typing and saves; the emblem comes back to its place and lets clicks outside it through. Then
# trayer starts: the icon appears, its menu works, and settings opened from it show no notice. The
# window manager's close request leaves settings, and on the emblem hides it; the program keeps
# running. trayer stops and starts again: the icon comes back. "Выход" from the tray menu stores
# the preferences and ends the program with 0, and none of the app's own moves was stored. Menu
# items are clicked where the menu draws them.
# Usage: tray_gui_test.sh DIST_DIR CLICK_PROBE INPUT_SHAPE [SCREENSHOT_DIR]
set -uo pipefail

dist=$1
probe=$2
input_shape=$3
shots=${4:-}
# shellcheck source=../support/gui_test.sh
source "$(dirname "$0")/../support/gui_test.sh"

# A desktop of our own; without its display nothing else can run.
desktop_start "$work" 1280x1024x24 fail
(($? == 1)) && exit 1
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS  # no StatusNotifierItem host: XEmbed or nothing
unset QT_QPA_PLATFORM                           # bexel picks the X display itself

prefs_file() { echo "$work/$1/data/bexel/preferences.json"; }
stored() { grep -q "\"bexel.p.$2\": *$3" "$(prefs_file "$1")" 2>/dev/null; }

window_sized() { windows_of "$1" | awk -v w="$2" -v h="$3" '$2 == w && $3 == h' | head -1; }
has_window_sized() { [[ -n "$(window_sized "$@")" ]]; }
no_window_sized() { [[ -z "$(window_sized "$@")" ]]; }
running() { kill -0 "$1" 2>/dev/null; }
ended() { ! running "$1"; }
# Pixels of a screenshot in the error colour (0xFFBA1A1A), which only messages use.
error_pixels() {
    convert "$1" -fuzz 6% -fill black +opaque '#BA1A1A' -fill white -opaque '#BA1A1A' \
        -format '%[fx:round(mean*w*h)]' info:
}
# Shoots the area WxH+X+Y of the screen into FILE until two shots in a row are alike: the window
# there has painted and holds still.
shoot_still() {
    import -window root -crop "$2" +repage "$1.next.png"
    if [[ -f "$1" ]] && [[ $(compare -metric AE "$1" "$1.next.png" null: 2>&1) == 0 ]]; then
        rm -f "$1.next.png"
        return 0
    fi
    mv "$1.next.png" "$1"
    return 1
}
# The settings window's picture, once it has painted: its background colour (0xFFFFF9F7) in the
# middle of its header, and still.
settings_painted() {
    [[ "$(convert "$1" -format '%[pixel:p{20,60}]' info:)" == "srgb(255,249,247)" ]]
}
shoot_settings() {
    local area
    read -r _ _ _ left top < <(window_sized $bexel 540 710)
    area="540x710+$left+$top"
    rm -f "$1"
    desktop_wait 30 shoot_still "$1" "$area" && settings_painted "$1"
}
# The window manager's close request (WM_DELETE_WINDOW), as the title bar's cross or Alt+F4 send.
close_request() { wmctrl -i -c "$(window_sized $bexel "$1" "$2" | cut -d' ' -f1)"; }
emblem_in_place() {
    read -r _ _ _ left top < <(window_sized $bexel 440 440)
    [[ "$left,$top" == "$emblem_left,$emblem_top" ]]
}
emblem_shaped() { input_shape_is_square "$(window_sized $bexel 440 440 | cut -d' ' -f1)" "$input_shape"; }
has_focus() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; }

# --- Trayer, an XEmbed tray, when asked for ------------------------------------------------
trayer=
start_trayer() {
    trayer --edge top --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
    trayer=$!
    pids+=($trayer)
    desktop_wait 30 xdotool search --class trayer >/dev/null || fail "trayer did not start"
}
stop_trayer() {
    kill "$trayer"
    wait "$trayer" 2>/dev/null
}
# The icon is a window of the program (class "bexel") embedded in trayer's panel.
tray_icon() {
    xwininfo -root -tree | awk '
        /"panel"/ { depth = match($0, /[^ ]/); inpanel = 1; next }
        inpanel && match($0, /[^ ]/) <= depth { inpanel = 0 }
        inpanel && /\("bexel" "bexel"\)/ { print; exit }'
}
has_tray_icon() { [[ -n "$(tray_icon)" ]]; }
# Clicks the tray icon with BUTTON and waits for the menu.
open_menu() {
    local geometry before
    geometry=$(tray_icon | grep -o '[0-9]*x[0-9]*+[0-9-]*+[0-9-]* *+[0-9]*+[0-9]*' | awk '{print $2}')
    [[ -n $geometry ]] || return 1
    before=$(menu_openings "$work/bexel.log")
    xdotool mousemove $(($(cut -d+ -f2 <<<"$geometry") + 8)) $(($(cut -d+ -f3 <<<"$geometry") + 8)) click "$1"
    menu_open $bexel "$work/bexel.log" "$before"
}
# Opens the menu with BUTTON and clicks item KEY.
choose() { open_menu "$1" && menu_choose $bexel "$work/bexel.log" "$2"; }

# The probe covers the screen beneath everything and logs the presses it receives.
"$probe" >"$work/probe.log" &
pids+=($!)
desktop_wait 30 grep -qs ready "$work/probe.log" || fail "the click probe did not show"
presses() { grep -c press "$work/probe.log"; }
has_presses() { (($(presses) >= $1)); }

# --- No tray yet ---------------------------------------------------------------------------
env $(session tray) BEXEL_TEST_MENU_GEOMETRY=1 "$dist/bexel" >"$work/bexel.log" 2>&1 &
bexel=$!
pids+=($bexel)
desktop_wait 30 has_window_sized $bexel 440 440 || { cat "$work/bexel.log" >&2; echo "FAIL: no emblem window" >&2; exit 1; }
read -r _ _ _ emblem_left emblem_top < <(window_sized $bexel 440 440)
xdotool mousemove $((emblem_left + 220)) $((emblem_top + 302)) click 3
desktop_wait 30 has_window_sized $bexel 540 710 || fail "a right click on the emblem did not open settings"
shoot_settings "$work/settings-no-tray.png" || fail "the settings window did not paint"
notice=$(error_pixels "$work/settings-no-tray.png")
[[ -n "$shots" ]] && cp "$work/settings-no-tray.png" "$shots/settings-no-tray.png"

# The settings window takes the focus: type a group code in capitals and save it.
settings=$(window_sized $bexel 540 710 | cut -d' ' -f1)
desktop_wait 30 has_focus "$settings" || fail "the settings window did not take the focus"
group=9F1C2A7E-3B4D-4E5F-8A6B-7C8D9E0F1A2B
xdotool mousemove $((left + 260)) $((top + 213)) click 1
xdotool type --delay 5 "  $group "
xdotool mousemove $((left + 457)) $((top + 680)) click 1
desktop_wait 30 stored tray group "\"${group,,}\"" || fail "the typed group was not stored in lower case"
desktop_wait 30 has_window_sized $bexel 440 440 || fail "saving did not return to the emblem"
# The size and the position arrive as separate window changes: give the move a moment.
desktop_wait 30 emblem_in_place ||
    fail "the emblem came back at $left,$top, not at $emblem_left,$emblem_top"

# Back in emblem mode, clicks outside the emblem reach the window beneath again.
desktop_wait 30 emblem_shaped || fail "back from settings, the emblem's input shape is not its square"
before=$(presses)
xdotool mousemove $((emblem_left + 20)) $((emblem_top + 20)) click 1
desktop_wait 30 has_presses $((before + 1)) || fail "after settings, a click outside the emblem was caught"

# --- The tray comes later ------------------------------------------------------------------
start_trayer
desktop_wait 30 has_tray_icon || fail "the icon did not appear in a tray that came later"
open_menu 1 || fail "a left click on the tray icon did not open the menu"
if [[ -n "$shots" ]]; then
    read -r _ w h x y < <(menus_of $bexel | head -1)
    rm -f "$work/menu.png"
    desktop_wait 30 shoot_still "$work/menu.png" \
        "$((w + 40))x$((h + 40))+$((x - 20))+$((y - 20 < 0 ? 0 : y - 20))" &&
        cp "$work/menu.png" "$shots/tray-menu.png"
fi
menu_choose $bexel "$work/bexel.log" pause || fail "Пауза could not be clicked in the menu"
desktop_wait 30 stored tray paused true || fail "choosing Пауза did not store paused = true"
choose 3 pause || fail "a right click on the tray icon did not open the menu"
desktop_wait 30 stored tray paused false || fail "choosing Пауза again did not store paused = false"

# Settings from the menu: the notice is gone now that the icon is there.
choose 1 settings || fail "the menu did not open again"
desktop_wait 30 has_window_sized $bexel 540 710 || fail "the settings window did not open from the menu"
shoot_settings "$work/settings-tray.png" || fail "the settings window did not paint"
[[ -n "$shots" ]] && cp "$work/settings-tray.png" "$shots/settings.png"
control=$(error_pixels "$work/settings-tray.png")
((notice > control + 50)) ||
    fail "the tray notice did not come and go ($notice error pixels without a tray, $control with)"

# The window manager's close request leaves settings, then hides the emblem; the program runs on.
close_request 540 710
desktop_wait 30 has_window_sized $bexel 440 440 || fail "a close request did not leave settings"
desktop_wait 30 emblem_in_place || fail "after a close request the emblem is at $left,$top"
close_request 440 440
desktop_wait 30 no_window_sized $bexel 440 440 || fail "a close request did not hide the emblem"
running $bexel || fail "a close request ended the program"
choose 1 visible || fail "the menu did not open with the emblem hidden" # "Показать сердце"
desktop_wait 30 has_window_sized $bexel 440 440 || fail "Показать сердце did not show the emblem"

# --- The tray goes and comes back ------------------------------------------------------------
stop_trayer
start_trayer
desktop_wait 30 has_tray_icon || fail "the icon did not come back with the tray"
choose 1 quit || fail "the menu of the icon that came back did not open"
if desktop_wait 30 ended $bexel; then
    wait $bexel
    code=$?
    [[ $code == 0 ]] || fail "Выход ended the program with $code"
else
    fail "Выход did not end the program"
fi
stored tray paused false && stored tray group "\"${group,,}\"" ||
    fail "the preferences were not stored: $(cat "$(prefs_file tray)")"
grep -q '"bexel.p.[xy]"' "$(prefs_file tray)" &&
    fail "the app's own moves were stored as a position: $(cat "$(prefs_file tray)")"

((failures == 0)) && echo "PASS"
exit $((failures > 0))
