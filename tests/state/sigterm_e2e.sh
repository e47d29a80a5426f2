#!/usr/bin/env bash
# SIGTERM, as the end of a session sends it, ends the real bexel as the tray's "Выход" does. On a
# private X display against the real bexel-relay over TLS on 127.0.0.1: a drag of the emblem that
# ends just before the signal, well within the 300 ms that storing a move waits, is in the
# preference file afterwards, the group sees the copy leave, and the program ends with 0; a second
# SIGTERM on its heels changes nothing. Against a relay written by hand, the close frame arrives
# before TCP ends.
# Usage: sigterm_e2e.sh RAW_RELAY_PEER MOVED_THEN_TERM   (BEXEL_DIST names the dist folder).
set -euo pipefail
PEER=${1:?usage: sigterm_e2e.sh RAW_RELAY_PEER MOVED_THEN_TERM}
MOVED_THEN_TERM=${2:?usage: sigterm_e2e.sh RAW_RELAY_PEER MOVED_THEN_TERM}
DIST=${BEXEL_DIST:?BEXEL_DIST must name the dist folder}

# shellcheck source=e2e_session.sh
source "$(dirname "$0")/e2e_session.sh"
e2e_session_start xdpyinfo xprop

session_start_xvfb
session_start_relay
session_new_group

running() { kill -0 "$1" 2>/dev/null; }
ended() { ! running "$1"; }
# Sets CODE to the exit code of a copy that ends by itself within 30 s, else to "running".
await_exit() {
    CODE=0
    session_wait 30 ended "$1" || { CODE=running; return; }
    wait "$1" || CODE=$?
}

session_profile a "$GROUP" 100 120
session_start_bexel a || fail "bexel did not start"
win=$BEXEL_WIN
pid=$BEXEL_PID
session_wait_for_group 20 1 || fail "bexel did not join the group"
session_wait 30 session_painted "$win" || fail "bexel is not drawn"

# A drag on the emblem: the window manager takes it over at the first step after the press (the
# pointer is nudged until the window moves), then the window follows the pointer.
window_at() { session_window_origin "$win"; }
read -r bx by < <(window_at)
moved_from() {
    local x y
    read -r x y < <(window_at)
    ((x != $1 || y != $2))
}
nudge_until() {
    "$@" && return 0
    xdotool mousemove_relative -- 1 0
    return 1
}
# The same place twice in a row: the window manager has taken in every step so far.
settled() {
    local here
    here=$(window_at)
    [[ $here == "${last:-}" ]] && return 0
    last=$here
    return 1
}
xdotool mousemove "$((bx + 220))" "$((by + 302))" mousedown 1 mousemove "$((bx + 240))" "$((by + 312))"
session_wait 30 nudge_until moved_from "$bx" "$by" || fail "the window manager did not take the drag over"
session_wait 30 settled || fail "the dragged window did not hold still"
# The last step and the release; SIGTERM (twice) the moment bexel has taken in the window's new
# place, well within the 300 ms after which it would store the move by itself.
read -r sx sy < <(window_at)
coproc term { "$MOVED_THEN_TERM" "$win" "$pid" "$sx" "$sy"; }
exec {term_out}<&"${term[0]}"  # bash drops the coprocess's descriptors when it ends
session_pids+=("$term_PID")
read -r -t 10 ready <&"$term_out" && [[ $ready == ready ]] || fail "moved_then_term did not start"
xdotool mousemove_relative -- 140 70 mouseup 1
released_at=$EPOCHREALTIME
read -r -t 30 nx ny <&"$term_out" || fail "bexel did not take in the window's new place"
signalled_at=$EPOCHREALTIME
echo "dragged from $bx,$by to $nx,$ny; SIGTERM sent within $(((${signalled_at/./} - ${released_at/./}) / 1000)) ms of the release"

await_exit "$pid"
[[ $CODE == 0 ]] || fail "SIGTERM ended bexel with $CODE"
prefs="$WORK/a/data/bexel/preferences.json"
grep -q "\"bexel.p.x\": $nx\b" "$prefs" && grep -q "\"bexel.p.y\": $ny\b" "$prefs" ||
    fail "the drag before SIGTERM was not stored at $nx,$ny: $(cat "$prefs")"
# The observer saw the copy, then saw it go.
left_group() { awk '/"peers":1/ { seen = 1 } seen && /"peers":0/ { gone = 1 } END { exit !gone }' "$WORK/observer.out"; }
session_wait 30 left_group || fail "the group did not see bexel leave: $(cat "$WORK/observer.out")"

# The close frame itself, seen by a relay written by hand that prints what it receives.
"$PEER" >"$WORK/peer.out" 2>"$WORK/peer.err" &
peer=$!
session_pids+=("$peer")
session_wait 30 grep -q '^endpoint ' "$WORK/peer.out" || fail "the hand-written relay did not start"
ENDPOINT=$(sed -n 's/^endpoint //p' "$WORK/peer.out")
CA_FILE=$(sed -n 's/^ca //p' "$WORK/peer.out")
session_profile b "$GROUP" 100 120
session_start_bexel b || fail "bexel did not start against the hand-written relay"
pid=$BEXEL_PID
session_wait 30 grep -q '^joined$' "$WORK/peer.out" || fail "bexel did not join the hand-written relay"
kill -TERM "$pid"
await_exit "$pid"
[[ $CODE == 0 ]] || fail "SIGTERM ended bexel with $CODE against the hand-written relay"
session_wait 30 grep -q '^ended$' "$WORK/peer.out" ||
    fail "the relay did not see a close frame, then TCP's end: $(cat "$WORK/peer.out")"
grep -q '^close ' "$WORK/peer.out" || fail "no close frame reached the relay: $(cat "$WORK/peer.out")"
echo "ok"
