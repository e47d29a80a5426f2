#!/usr/bin/env bash
# The real bexel on a virtual X display. With an XEmbed tray (trayer): the tray icon appears, a
# click opens its menu, and "Пауза" chosen from it toggles and is stored. Without any tray: a
# right click on the emblem opens the settings screen, which shows the tray failure notice, takes
# typing and saves; the emblem then comes back to its place and lets clicks outside it through.
# Usage: tray_gui_test.sh DIST_DIR CLICK_PROBE [SCREENSHOT_DIR]
set -uo pipefail

dist=$1
probe=$2
shots=${3:-}
# shellcheck source=../support/gui_test.sh
source "$(dirname "$0")/../support/gui_test.sh"

# A desktop of our own; without its display nothing else can run.
desktop_start "$work" 1280x1024x24 fail
(($? == 1)) && exit 1
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS  # no StatusNotifierItem host: XEmbed or nothing
export QT_QPA_PLATFORM=xcb

prefs_file() { echo "$work/$1/data/bexel/preferences.json"; }
stored_paused() { grep -q "\"bexel.p.paused\": *$2" "$(prefs_file "$1")" 2>/dev/null; }

# Viewable top-level windows of a process, as "id width height left top" lines.
windows_of() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        xwininfo -id "$id" | awk -v id="$id" '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
            /Width:/ {w=$2} /Height:/ {h=$2} END {print id, w, h, x, y}'
    done
}
window_sized() { windows_of "$1" | awk -v w="$2" -v h="$3" '$2 == w && $3 == h' | head -1; }
has_window_sized() { [[ -n "$(window_sized "$@")" ]]; }
# Pixels of a screenshot in the error colour (0xFFBA1A1A), which only messages use.
error_pixels() {
    convert "$1" -fuzz 6% -fill black +opaque '#BA1A1A' -fill white -opaque '#BA1A1A' \
        -format '%[fx:round(mean*w*h)]' info:
}

# --- With a tray --------------------------------------------------------------------------
trayer --edge top --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
trayer=$!
pids+=($trayer)
desktop_wait 10 xdotool search --class trayer >/dev/null || fail "trayer did not start"

env $(session tray) "$dist/bexel" >"$work/tray.log" 2>&1 &
bexel=$!
pids+=($bexel)
desktop_wait 15 has_window_sized $bexel 440 440 || { cat "$work/tray.log" >&2; echo "FAIL: no emblem window" >&2; exit 1; }

# The icon is embedded in trayer's panel as a window of our process.
tray_icon() {
    xwininfo -root -tree | awk '/"panel"/ {inpanel=1; next} inpanel && /\+[0-9]+\+[0-9]+ *$/ {print; exit}'
}
desktop_wait 10 test -n "$(tray_icon)" || fail "no tray icon in the tray"
geometry=$(tray_icon | grep -o '[0-9]*x[0-9]*+[0-9-]*+[0-9-]* *+[0-9]*+[0-9]*' | awk '{print $2}')
icon_x=$(cut -d+ -f2 <<<"$geometry")
icon_y=$(cut -d+ -f3 <<<"$geometry")

menu_open() { windows_of $bexel | awk '$2 > 100 && $2 < 400 && $3 > 100 && $3 < 400' | grep -q .; }
open_menu() {
    xdotool mousemove $((icon_x + 8)) $((icon_y + 8)) click "$1"
    desktop_wait 5 menu_open
}
open_menu 1 || fail "a left click on the tray icon did not open the menu"
if [[ -n "$shots" ]]; then
    sleep 0.5
    read -r _ w h x y < <(windows_of $bexel | awk '$2 > 100 && $2 < 400 && $3 > 100 && $3 < 400')
    import -window root -crop "$((w + 40))x$((h + 40))+$((x - 20))+$((y - 20 < 0 ? 0 : y - 20))" \
        "$shots/tray-menu.png"
fi
# Down past the disabled status line and the separator: "Синхронизировать…", "Скрыть сердце",
# "Пауза".
xdotool key Down Down Down Return
desktop_wait 5 stored_paused tray true || fail "choosing Пауза did not store paused = true"
open_menu 3 || fail "a right click on the tray icon did not open the menu"
xdotool key Down Down Down Return
desktop_wait 5 stored_paused tray false || fail "choosing Пауза again did not store paused = false"

# Settings from the menu: no notice while the tray works.
open_menu 1 || fail "the menu did not open again"
xdotool key Up Up Return  # from the bottom: "Выход", "Оформление и настройки…"
desktop_wait 10 has_window_sized $bexel 540 710 || fail "the settings window did not open from the menu"
sleep 1
read -r settings _ _ left top < <(window_sized $bexel 540 710)
import -window root -crop "540x710+$left+$top" "$work/settings-tray.png"
[[ -n "$shots" ]] && cp "$work/settings-tray.png" "$shots/settings.png"
control=$(error_pixels "$work/settings-tray.png")
kill $bexel
wait $bexel 2>/dev/null
kill $trayer
wait $trayer 2>/dev/null

# --- Without a tray -----------------------------------------------------------------------
# The probe covers the screen beneath everything and logs the presses it receives.
"$probe" >"$work/probe.log" &
pids+=($!)
desktop_wait 10 grep -qs ready "$work/probe.log" || fail "the click probe did not start"
presses() { grep -c press "$work/probe.log"; }
has_presses() { (($(presses) >= $1)); }

env $(session bare) "$dist/bexel" >"$work/bare.log" 2>&1 &
bexel=$!
pids+=($bexel)
desktop_wait 15 has_window_sized $bexel 440 440 || { cat "$work/bare.log" >&2; echo "FAIL: no emblem window without a tray" >&2; exit 1; }
read -r _ _ _ emblem_left emblem_top < <(window_sized $bexel 440 440)
sleep 1
xdotool mousemove $((emblem_left + 220)) $((emblem_top + 302)) click 3
desktop_wait 10 has_window_sized $bexel 540 710 || fail "a right click on the emblem did not open settings"
sleep 1
read -r _ _ _ left top < <(window_sized $bexel 540 710)
import -window root -crop "540x710+$left+$top" "$work/settings-bare.png"
notice=$(error_pixels "$work/settings-bare.png")
((notice > control + 50)) ||
    fail "no tray notice on the settings screen ($notice error pixels, $control with a tray)"
[[ -n "$shots" ]] && cp "$work/settings-bare.png" "$shots/settings-no-tray.png"

# The settings window takes the focus: type a group code in capitals and save it.
group=9F1C2A7E-3B4D-4E5F-8A6B-7C8D9E0F1A2B
xdotool mousemove $((left + 260)) $((top + 213)) click 1
xdotool type --delay 5 "  $group "
xdotool mousemove $((left + 457)) $((top + 680)) click 1
stored_group() { grep -q "\"bexel.p.group\": *\"${group,,}\"" "$(prefs_file bare)" 2>/dev/null; }
desktop_wait 10 stored_group || fail "the typed group was not stored in lower case"
desktop_wait 10 has_window_sized $bexel 440 440 || fail "saving did not return to the emblem"
# The size and the position arrive as separate window changes: give the move a moment.
emblem_in_place() {
    read -r _ _ _ left top < <(window_sized $bexel 440 440)
    [[ "$left,$top" == "$emblem_left,$emblem_top" ]]
}
desktop_wait 5 emblem_in_place ||
    fail "the emblem came back at $left,$top, not at $emblem_left,$emblem_top"

# Back in emblem mode, clicks outside the emblem reach the window beneath again.
sleep 0.5
before=$(presses)
xdotool mousemove $((left + 20)) $((top + 20)) click 1
desktop_wait 5 has_presses $((before + 1)) || fail "after settings, a click outside the emblem was caught"

((failures == 0)) && echo "PASS"
exit $((failures > 0))
