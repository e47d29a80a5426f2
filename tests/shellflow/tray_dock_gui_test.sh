#!/usr/bin/env bash
# The real bexel on a virtual X display with openbox, started before any tray exists, and a bare
# XEmbed tray that logs each request to dock: every time the tray starts, bexel asks it once,
# for a window that exists, and the icon it docks opens the menu on a click.
# Usage: tray_dock_gui_test.sh DIST_DIR XEMBED_TRAY
set -uo pipefail

dist=$1
xembed_tray=$2
# shellcheck source=../support/gui_test.sh
source "$(dirname "$0")/../support/gui_test.sh"

desktop_start "$work" 1280x1024x24 fail
(($? == 1)) && exit 1
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS  # no StatusNotifierItem host: XEmbed or nothing
unset QT_QPA_PLATFORM

env $(session dock) BEXEL_TEST_MENU_GEOMETRY=1 "$dist/bexel" >"$work/bexel.log" 2>&1 &
bexel=$!
pids+=($bexel)
has_emblem() { windows_of $bexel | awk '$2 == 440 && $3 == 440' | grep -q .; }
desktop_wait 15 has_emblem || { cat "$work/bexel.log" >&2; echo "FAIL: no emblem window" >&2; exit 1; }

docks() { grep -c '^dock ' "$work/tray-$1.log"; }
has_docked() { (($(docks "$1") >= 1)); }
ended() { ! kill -0 "$1" 2>/dev/null; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# Starts the tray for the Nth time, checks that bexel docks in it once, and picks item KEY from
# the icon's menu.
tray_round() {
    local round=$1 key=$2 icon px py before
    "$xembed_tray" >"$work/tray-$round.log" 2>&1 &
    tray=$!
    pids+=($tray)
    desktop_wait 10 grep -q '^ready' "$work/tray-$round.log" || { fail "the tray did not start ($round)"; return; }
    read -r _ px py < <(grep '^ready' "$work/tray-$round.log")
    desktop_wait 10 has_docked "$round" || { fail "bexel did not dock in the tray ($round)"; return; }
    icon=$(grep -m 1 '^dock ' "$work/tray-$round.log" | cut -d' ' -f2)
    desktop_wait 10 viewable "$icon" || fail "the docked icon did not show ($round)"
    # A click on the icon opens the menu: by then bexel has handled the tray's announcement and
    # every request it made for it is in the log.
    before=$(menu_openings "$work/bexel.log")
    xdotool mousemove $((px + 4 + 11)) $((py + 4 + 11)) click 1
    menu_open $bexel "$work/bexel.log" "$before" || fail "a click on the docked icon opened no menu ($round)"
    (($(docks "$round") == 1)) || fail "bexel docked $(docks "$round") times in one tray ($round): $(cat "$work/tray-$round.log")"
    grep -q 'gone' "$work/tray-$round.log" && fail "bexel asked to dock a window that was gone ($round)"
    menu_choose $bexel "$work/bexel.log" "$key" || fail "$key could not be clicked in the menu ($round)"
}

tray_round 1 lock
kill "$tray"
wait "$tray" 2>/dev/null
tray_round 2 quit
desktop_wait 10 ended $bexel || fail "Выход did not end the program"

((failures == 0)) && echo "PASS"
exit $((failures > 0))
