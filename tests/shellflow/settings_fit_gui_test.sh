#!/usr/bin/env bash
# The real bexel on a small virtual X display (1024 x 600, a netbook's, or 1080p at 175 %): the
# settings window (540 x 710 where there is room) opened with a right click on the emblem fits the
# screen whole, its bottom bar with "Сохранить" included, and its close request brings the
# emblem back at its size.
# Usage: settings_fit_gui_test.sh DIST_DIR
set -uo pipefail

dist=$1
# shellcheck source=../support/gui_test.sh
source "$(dirname "$0")/../support/gui_test.sh"

desktop_start "$work" 1024x600x24 fail
(($? == 1)) && exit 1
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM

# The settings window: the program's window 540 pixels wide.
settings_window() { windows_of "$1" | awk '$2 == 540' | head -1; }
has_settings_window() { [[ -n "$(settings_window "$1")" ]]; }
has_emblem() { windows_of "$1" | awk '$2 == 440 && $3 == 440' | grep -q .; }

env $(session fit) "$dist/bexel" >"$work/bexel.log" 2>&1 &
bexel=$!
pids+=($bexel)
desktop_wait 30 has_emblem $bexel || { cat "$work/bexel.log" >&2; echo "FAIL: no emblem window" >&2; exit 1; }
read -r _ _ _ left top < <(windows_of $bexel | awk '$2 == 440 && $3 == 440')
xdotool mousemove $((left + 220)) $((top + 302)) click 3
if desktop_wait 30 has_settings_window $bexel; then
    read -r id width height left top < <(settings_window $bexel)
    ((left >= 0 && top >= 0 && left + width <= 1024 && top + height <= 600)) ||
        fail "the settings window ${width}x${height}+${left}+${top} does not fit the 1024x600 screen"
    ((height >= 500)) || fail "the settings window is only $height pixels high"
    wmctrl -i -c "$id"
    desktop_wait 30 has_emblem $bexel || fail "closing the settings did not bring the emblem back"
else
    fail "a right click on the emblem did not open settings: $(windows_of $bexel)"
fi

((failures == 0)) && echo "PASS"
exit $((failures > 0))
