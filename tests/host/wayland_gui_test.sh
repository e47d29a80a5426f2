#!/usr/bin/env bash
# The real bexel in a Wayland session: weston's headless backend with XWayland, and bexel started
# with WAYLAND_DISPLAY, DISPLAY and XDG_SESSION_TYPE=wayland as a Wayland desktop sets them. It runs
# on the X display, with its input shape; without any X display it exits 1 with one line; on the
# wayland platform, when the user asks for it, it says once what that platform lacks.
# Usage: wayland_gui_test.sh DIST_DIR INPUT_SHAPE
set -uo pipefail

dist=$1
input_shape=$2
# shellcheck source=../support/gui_test.sh
source "$(dirname "$0")/../support/gui_test.sh"

for tool in weston Xwayland xdotool xwininfo; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
done

# The compositor's own runtime folder; the X display is the one its XWayland listens on.
compositor="$work/compositor"
mkdir -m 700 "$compositor"
XDG_RUNTIME_DIR=$compositor weston --backend=headless-backend.so --use-pixman --width=1280 \
    --height=1024 --socket=wayland-bexel --xwayland --idle-time=0 --no-config \
    >"$work/weston.log" 2>&1 &
pids+=($!)
x_display() { grep -o 'xserver listening on display :[0-9]*' "$work/weston.log" | grep -o ':[0-9]*$'; }
desktop_wait 30 x_display >/dev/null || { cat "$work/weston.log" >&2; echo "FAIL: weston did not start XWayland" >&2; exit 1; }
wayland=(WAYLAND_DISPLAY="$compositor/wayland-bexel" XDG_SESSION_TYPE=wayland)
x=$(x_display)
unset DISPLAY QT_QPA_PLATFORM

# --- On XWayland --------------------------------------------------------------------------
env $(session xwayland) "${wayland[@]}" DISPLAY="$x" "$dist/bexel" >"$work/xwayland.log" 2>&1 &
bexel=$!
pids+=($bexel)
emblem_window() { DISPLAY=$x xdotool search --onlyvisible --pid "$bexel" --name '^Bexel$' 2>/dev/null | head -1; }
has_emblem_window() { [[ -n "$(emblem_window)" ]]; }
desktop_wait 30 has_emblem_window ||
    { cat "$work/xwayland.log" >&2; echo "FAIL: no emblem window on the X display" >&2; exit 1; }
window=$(emblem_window)
size=$(DISPLAY=$x xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[[ $size == 440x440 ]] || fail "the window on the X display is $size, not 440x440"

# The input shape is the hit square of the default size.
square_set() { DISPLAY=$x input_shape_is_square "$window" "$input_shape"; }
desktop_wait 30 square_set ||
    fail "the input shape is not the emblem's square: $(DISPLAY=$x "$input_shape" "$window" | tr '\n' ';')"
grep -q "Qt platform" "$work/xwayland.log" && fail "a warning on XWayland: $(cat "$work/xwayland.log")"

# --- No X display at all ------------------------------------------------------------------
env $(session bare) "${wayland[@]}" timeout 10 "$dist/bexel" >/dev/null 2>"$work/bare.err"
code=$?
[[ $code == 1 ]] || fail "without an X display bexel exited with $code"
[[ $(wc -l <"$work/bare.err") == 1 ]] && grep -q "no X display" "$work/bare.err" ||
    fail "without an X display bexel said: $(cat "$work/bare.err")"

# --- The wayland platform, chosen by the user -----------------------------------------------
# It runs all the same: it joins its group on a relay of its own (the real bexel-relay over TLS on
# 127.0.0.1), which a headless member of the group sees.
bash "$(dirname "$0")/../support/make_test_certs.sh" "$work/certs"
"$dist/bexel-relay" --listen 127.0.0.1:0 --metrics-listen 127.0.0.1:0 --cert "$work/certs/server.pem" \
    --key "$work/certs/server-key.pem" >"$work/relay.out" 2>"$work/relay.err" &
pids+=($!)
desktop_wait 30 grep -q '^listening on 127.0.0.1:' "$work/relay.out" ||
    { echo "FAIL: bexel-relay did not start: $(cat "$work/relay.err")" >&2; exit 1; }
endpoint="wss://127.0.0.1:$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/relay.out")/v1/ws"
group=$(cat /proc/sys/kernel/random/uuid)
mkdir -p "$work/native/data/bexel"
echo "{\"bexel.p.endpoint\": \"$endpoint\", \"bexel.p.group\": \"$group\"}" \
    >"$work/native/data/bexel/preferences.json"
mkfifo "$work/observer.in"  # held open below: the member stays while its input does
"$dist/bexel-beat" --endpoint "$endpoint" --group "$group" --ca "$work/certs/ca.pem" \
    <"$work/observer.in" >"$work/observer.out" 2>"$work/observer.err" &
pids+=($!)
exec {observer_in}>"$work/observer.in"
env $(session native) "${wayland[@]}" DISPLAY="$x" QT_QPA_PLATFORM=wayland \
    BEXEL_CA_FILE="$work/certs/ca.pem" "$dist/bexel" >/dev/null 2>"$work/native.err" &
native=$!
pids+=($native)
desktop_wait 30 grep -qs 'Qt platform "wayland"' "$work/native.err" ||
    fail "on the wayland platform bexel did not name what it lacks: $(cat "$work/native.err")"
desktop_wait 30 grep -q '"peers":1' "$work/observer.out" ||
    fail "on the wayland platform bexel did not join its group: $(cat "$work/native.err")"
kill -0 "$native" 2>/dev/null || fail "on the wayland platform bexel ended: $(cat "$work/native.err")"
(($(grep -c 'Qt platform' "$work/native.err") == 1)) || fail "the warning came more than once"

((failures == 0)) && echo "PASS"
exit $((failures > 0))
