#!/usr/bin/env bash
# bexel steps aside for a full-screen window, on a private X display with openbox and the real
# bexel-relay over TLS on 127.0.0.1: a window made full-screen over the emblem hides it; the
# emblem stays aside while the film's own dialog has the focus, as the film stays in front; a beat
# sent meanwhile waits, and when the window leaves full screen the emblem is back in its place and
# plays that beat. A copy with the switch off stays, and an emblem the user hid stays hidden.
# Usage: fullscreen_quiet_e2e.sh CLICK_PROBE   (BEXEL_DIST names the dist folder).
set -euo pipefail
PROBE=${1:?usage: fullscreen_quiet_e2e.sh CLICK_PROBE}
DIST=${BEXEL_DIST:?BEXEL_DIST must name the dist folder}

# shellcheck source=e2e_session.sh
source "$(dirname "$0")/e2e_session.sh"
e2e_session_start wmctrl xwininfo xev xprop stdbuf

mapped() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
unmapped() { ! mapped "$1"; }

session_start_xvfb
session_start_relay
session_new_group

# The switch is on unless stored off: copy a as it comes, copy b with it off, copy c hidden by
# its user before the full-screen window comes.
session_profile a "$GROUP" 100 120
session_profile b "$GROUP" 760 120 '"bexel.p.quietFullscreen": false'
session_profile c "$GROUP" 420 340
session_start_bexel a || fail "copy a did not start"
win_a=$BEXEL_WIN
session_start_bexel b || fail "copy b did not start"
win_b=$BEXEL_WIN
session_start_bexel c || fail "copy c did not start"
win_c=$BEXEL_WIN
session_wait_for_group 20 3 || fail "the copies did not join the group"

# The window that goes full-screen later, beneath the emblems for now.
"$PROBE" >"$WORK/probe.out" 2>"$WORK/probe.err" &
probe_pid=$!
session_pids+=("$probe_pid")
session_wait 30 grep -q '^ready' "$WORK/probe.out" || fail "the probe window did not show"
probe=$(timeout 10 xdotool search --sync --onlyvisible --pid "$probe_pid" | head -n 1)

# The window manager's close button on the emblem hides it: the user's own choice.
wmctrl -i -c "$win_c"
session_wait 30 unmapped "$win_c" || fail "copy c did not hide on a close request"
session_wait 30 session_painted "$win_a" || fail "copy a is not drawn"
read -r ax ay < <(session_window_origin "$win_a")
particles=440x215+0+0  # above the emblem, where only a burst's particles fly
session_shot "$win_a" "$WORK/a-idle.png"

wmctrl -i -a "$probe"
wmctrl -i -r "$probe" -b add,fullscreen
start=$SECONDS
session_wait 30 unmapped "$win_a" || fail "copy a stayed over the full-screen window"
echo "copy a hid within $((SECONDS - start)) s of the full-screen window"
mapped "$win_b" || fail "copy b, with the switch off, hid as well"

# From here on every map of copy a is logged. A property set on its window from outside marks
# the log: once a mark is in, so is everything before it. (Set again until one is in: the first
# may come before the logger listens.)
: >"$WORK/a-events.log"
stdbuf -oL xev -id "$win_a" -event structure -event property >>"$WORK/a-events.log" 2>&1 &
xev=$!
session_pids+=("$xev")
marks_in() { grep -c BEXEL_TEST_MARK "$WORK/a-events.log"; }
mark_again() {
    xprop -id "$win_a" -f BEXEL_TEST_MARK 32c -set BEXEL_TEST_MARK "$RANDOM"
    (($(marks_in) > $1))
}
mark_a() {
    session_wait 30 mark_again "$(marks_in)" && return 0
    kill -0 "$xev" 2>/dev/null || echo "the event logger ended"
    tail -n 5 "$WORK/a-events.log"
    return 1
}
mark_a || fail "the events of copy a cannot be followed"

# The film's own dialog takes the focus (a player's settings over the film): the film stays in
# front, and so copy a stays aside.
probe_dialog() { xdotool search --onlyvisible --name '^Probe dialog$' | head -n 1; }
active_is() { [[ $(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*') == "$(printf '0x%x' "$1")" ]]; }
xdotool mousemove 640 400 click 3
session_wait 30 probe_dialog || fail "the film's dialog did not open"
dialog=$(probe_dialog)
session_wait 30 active_is "$dialog" || fail "the film's dialog did not take the focus"

# A beat from the group now waits, and outlives a burst's two and a half seconds: had it played
# out of sight, it would be over by the return.
echo beat >&"$OBSERVER_FD"
sleep 3  # the life of a burst, not a wait for anything
unmapped "$win_a" || fail "copy a came back while the film's dialog had the focus"
wmctrl -i -c "$dialog"
session_wait 30 active_is "$probe" || fail "the film did not take the focus back"

wmctrl -i -r "$probe" -b remove,fullscreen
session_wait 30 mapped "$win_a" || fail "copy a did not come back when the window left full screen"
session_capture 5
a_change=$(session_largest_change "$WORK/a-idle.png" "$particles" "$ax" "$ay")
read -r nx ny < <(session_window_origin "$win_a")
echo "back at $nx,$ny (was $ax,$ay); pixels changed above the emblem: $a_change"
((nx == ax && ny == ay)) || fail "copy a came back elsewhere"
((a_change > 300)) || fail "the beat sent while quiet did not play on the way back"
mark_a || fail "the events of copy a cannot be followed"
(($(grep -c '^MapNotify' "$WORK/a-events.log") == 1)) ||
    fail "copy a was shown while the film was in front: $(grep -c '^MapNotify' "$WORK/a-events.log") maps"
unmapped "$win_c" || fail "copy c, hidden by its user, came back"

# Full screen again, then the full-screen window goes for good.
wmctrl -i -r "$probe" -b add,fullscreen
session_wait 30 unmapped "$win_a" || fail "copy a did not step aside a second time"
kill "$probe_pid"
session_wait 30 mapped "$win_a" || fail "copy a did not come back when the full-screen window closed"
unmapped "$win_c" || fail "copy c, hidden by its user, came back"
echo "ok"
