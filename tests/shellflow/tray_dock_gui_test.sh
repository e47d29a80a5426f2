#!/usr/bin/env bash
# The real bexel on a virtual X display with openbox, and a bare XEmbed tray that logs each
# request to dock: bexel asks each tray once, for a window that exists, and the icon it docks
# opens the menu on a click. First a tray that is there before bexel but whose announcement
# reaches bexel only after it showed its icon (a panel starting with the session); then, twice,
# a tray that starts after bexel.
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

docks() { grep -c '^dock ' "$work/tray-$1.log"; }
has_docked() { (($(docks "$1") >= 1)); }
ended() { ! kill -0 "$1" 2>/dev/null; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
window_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
has_emblem() { windows_of $bexel | awk '$2 == 440 && $3 == 440' | grep -q .; }

# Starts tray N, with any options for it; its log is tray-N.log, its input the fifo "input".
start_tray() {
    local round=$1
    shift
    "$xembed_tray" "$@" <"$work/input" >"$work/tray-$round.log" 2>&1 &
    tray=$!
    pids+=($tray)
    exec {input}>"$work/input"  # held open while the tray runs: its input does not end
    desktop_wait 30 grep -q '^ready' "$work/tray-$round.log" || fail "the tray did not start ($round)"
}
# Stops the tray, and waits until bexel has dropped the icon it had there (a panel that
# restarts comes back after a moment; one that is back before its end was taken in is docked in
# twice by Qt itself, on the old tray's end and on the new one's announcement).
stop_tray() {
    kill "$tray"
    wait "$tray" 2>/dev/null
    exec {input}>&-
    desktop_wait 30 window_gone "$icon" || fail "bexel kept the icon of a tray that went"
}
# Checks that bexel docked once in tray N, and picks item KEY from the icon's menu. Sets icon.
check_round() {
    local round=$1 key=$2 px py before
    read -r _ px py < <(grep '^ready' "$work/tray-$round.log")
    desktop_wait 30 has_docked "$round" || { fail "bexel did not dock in the tray ($round)"; return; }
    icon=$(grep -m 1 '^dock ' "$work/tray-$round.log" | cut -d' ' -f2)
    desktop_wait 30 viewable "$icon" || fail "the docked icon did not show ($round)"
    # A click on the icon opens the menu: by then bexel has handled the tray's announcement and
    # every request it made for it is in the log.
    before=$(menu_openings "$work/bexel.log")
    xdotool mousemove $((px + 4 + 11)) $((py + 4 + 11)) click 1
    menu_open $bexel "$work/bexel.log" "$before" || fail "a click on the docked icon opened no menu ($round)"
    (($(docks "$round") == 1)) || fail "bexel docked $(docks "$round") times in one tray ($round): $(cat "$work/tray-$round.log")"
    grep -q 'gone' "$work/tray-$round.log" && fail "bexel asked to dock a window that was gone ($round)"
    menu_choose $bexel "$work/bexel.log" "$key" || fail "$key could not be clicked in the menu ($round)"
}

# --- A tray before bexel, announced after bexel showed its icon ------------------------------
mkfifo "$work/input"
start_tray 0 --announce-on-input
env $(session dock) BEXEL_TEST_MENU_GEOMETRY=1 "$dist/bexel" >"$work/bexel.log" 2>&1 &
bexel=$!
pids+=($bexel)
desktop_wait 30 has_emblem || { cat "$work/bexel.log" >&2; echo "FAIL: no emblem window" >&2; exit 1; }
desktop_wait 30 has_docked 0 || fail "bexel did not dock in the tray that was there (0)"
echo announce >&"$input"
desktop_wait 30 grep -q '^announced' "$work/tray-0.log" || fail "the tray did not announce itself (0)"
check_round 0 lock
stop_tray

# --- Trays that start after bexel ------------------------------------------------------------
start_tray 1
check_round 1 lock
stop_tray
start_tray 2
check_round 2 quit
desktop_wait 30 ended $bexel || fail "Выход did not end the program"

((failures == 0)) && echo "PASS"
exit $((failures > 0))
