#!/usr/bin/env bash
# Two copies of bexel joined to one group on a private X display, against the real bexel-relay
# over TLS on 127.0.0.1: a click on one emblem plays a burst on both, a click beside the emblem
# reaches the window beneath, and a drag on the emblem moves its window, which is stored also
# when the settings open at once.
# Usage: desktop_e2e.sh CLICK_PROBE   (BEXEL_DIST names the dist folder).
set -euo pipefail
PROBE=${1:?usage: desktop_e2e.sh CLICK_PROBE}
DIST=${BEXEL_DIST:?BEXEL_DIST must name the dist folder}

# shellcheck source=e2e_session.sh
source "$(dirname "$0")/e2e_session.sh"
e2e_session_start xdpyinfo xprop

session_start_xvfb
session_start_relay
session_new_group

"$PROBE" >"$WORK/probe.out" 2>"$WORK/probe.err" &
session_pids+=($!)
session_wait 30 grep -q '^ready' "$WORK/probe.out" || fail "the probe window did not show"

session_profile a "$GROUP" 100 120
session_profile b "$GROUP" 700 120
session_start_bexel a || fail "copy a did not start"
win_a=$BEXEL_WIN
session_start_bexel b || fail "copy b did not start"
win_b=$BEXEL_WIN
pid_b=$BEXEL_PID
# A third member of the group watches the copies join and their beats go out.
session_wait_for_group 20 2 || fail "the copies did not join the group"
session_wait 30 session_painted "$win_a" || fail "copy a is not drawn"
session_wait 30 session_painted "$win_b" || fail "copy b is not drawn"

# The area above the emblem, where only a burst's particles fly. It holds still at rest: two
# shots taken a short while apart are alike.
particles=440x215+0+0
session_shot "$win_a" "$WORK/a-idle.png"
session_shot "$win_b" "$WORK/b-idle.png"
sleep 0.4  # the while over which the scene must hold still, not a wait for anything
session_shot "$win_a" "$WORK/a-idle-later.png"
idle_change=$(session_pixels_changed "$WORK/a-idle.png" "$WORK/a-idle-later.png" "$particles")

# Each copy's particles show for about a second once its beat is there. Under load (and under
# the sanitizers) the beat reaches the other copy late and comparing images is slow: the screen
# is only captured for a few seconds after the click, as often as it can be, and the largest
# change above each copy among those captures counts.
read -r ax ay < <(session_window_origin "$win_a")
read -r bx by < <(session_window_origin "$win_b")
session_click "$win_a" 220 302
session_capture 5
a_change=$(session_largest_change "$WORK/a-idle.png" "$particles" "$ax" "$ay")
b_change=$(session_largest_change "$WORK/b-idle.png" "$particles" "$bx" "$by")
echo "pixels changed above the emblem in $CAPTURES captures: idle $idle_change, clicked copy $a_change, other copy $b_change"
((idle_change < 50)) || fail "the idle scene is not still above the emblem ($idle_change pixels)"
((a_change > 300)) || fail "no burst on the clicked copy ($a_change pixels)"
((b_change > 300)) || fail "no burst on the other copy ($b_change pixels)"
session_wait 30 grep -q '"event":"beat"' "$WORK/observer.out" || fail "the beat did not reach the group"

# Beside the emblem the click falls through to the window beneath.
read -r ax ay < <(session_window_origin "$win_a")
session_click "$win_a" 30 40
session_wait 30 grep -q "^press $((ax + 30)) $((ay + 40))\$" "$WORK/probe.out" ||
    fail "a click beside the emblem did not reach the window beneath: $(cat "$WORK/probe.out")"
grep -q "^press $((ax + 220)) $((ay + 302))\$" "$WORK/probe.out" &&
    fail "the click on the emblem went through to the window beneath"

# A drag on the emblem moves the whole window with the pointer. The drag starts at the first
# step after the press, and the window manager takes over; its taking over shows when a nudge of
# the pointer moves the window, so the pointer is nudged until then. From there on the window
# keeps its place relative to the pointer: a long step of the pointer moves it as far.
read -r bx by < <(session_window_origin "$win_b")
px=$((bx + 220)) py=$((by + 302))
window_at() { session_window_origin "$win_b"; }
pointer_at() { xdotool getmouselocation --shell | awk -F= '$1 == "X" { x = $2 } $1 == "Y" { y = $2 } END { print x, y }'; }
moved() {
    local x y
    read -r x y < <(window_at)
    ((x != bx || y != by))
}
nudge_until() {
    "$@" && return 0
    xdotool mousemove_relative -- 1 0
    return 1
}
# The window at the pointer's offset OX,OY, within a pixel or two; the pointer nudged there and
# back meanwhile, so that the window manager hears of it again.
follows() {
    local x y
    read -r x y < <(window_at)
    ((x - mx >= ox - 2 && x - mx <= ox + 2 && y - my >= oy - 2 && y - my <= oy + 2)) && return 0
    xdotool mousemove_relative -- 1 0 mousemove_relative -- -1 0
    return 1
}
# The same place twice in a row: the window manager has taken in the nudges.
settled() {
    local here
    here=$(window_at)
    [[ $here == "${last:-}" ]] && return 0
    last=$here
    return 1
}
xdotool mousemove "$px" "$py" mousedown 1 mousemove "$((px + 20))" "$((py + 10))"
session_wait 30 nudge_until moved || fail "the window manager did not take the drag over"
session_wait 30 settled || true
read -r mx my < <(pointer_at)
read -r wx wy < <(window_at)
ox=$((wx - mx)) oy=$((wy - my))
xdotool mousemove_relative -- 140 70
read -r mx my < <(pointer_at)
session_wait 30 follows
followed=$?
xdotool mouseup 1
read -r nx ny < <(window_at)
echo "dragged window: from $bx,$by to $nx,$ny; the pointer at $mx,$my"
((followed == 0)) || fail "the drag did not move the window with the pointer (140,70 after the window manager took over)"

# A right click at once, well within the 300 ms after a move that its storing waits, opens the
# settings; leaving them keeps the drag: the window back where it was dragged, and so the file.
xdotool mousemove "$((nx + 220))" "$((ny + 302))" click 3
settings_of_b() { xdotool search --onlyvisible --pid "$pid_b" 2>/dev/null | while read -r id; do
    xwininfo -id "$id" | grep -q 'Width: 540' && echo "$id"; done | head -n 1; }
has_settings_of_b() { [[ -n "$(settings_of_b)" ]]; }
session_wait 30 has_settings_of_b || fail "a right click after the drag did not open the settings"
wmctrl -i -c "$(settings_of_b)"
stored_at() { grep -q "\"bexel.p.x\": $nx\b" "$WORK/b/data/bexel/preferences.json" &&
    grep -q "\"bexel.p.y\": $ny\b" "$WORK/b/data/bexel/preferences.json"; }
session_wait 30 stored_at || fail "the drag was not stored: $(cat "$WORK/b/data/bexel/preferences.json")"

# The drag was no tap: only the tap that follows it sends a beat (after it, none can come late).
session_click "$win_a" 220 302
two_beats() { (($(grep -c '"event":"beat"' "$WORK/observer.out") >= 2)); }
session_wait 30 two_beats || fail "the tap after the drag sent no beat"
(($(grep -c '"event":"beat"' "$WORK/observer.out") == 2)) || fail "the drag was taken for a tap"
echo "ok"
