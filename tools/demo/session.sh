# shellcheck shell=bash
# Running copies of Bexel against a local relay, on the current display or a private Xvfb one.
# Sourced by the demo, the desktop end-to-end test and the cost-at-rest bench. Callers set DIST
# (the dist folder) and WORK (a scratch folder), and trap session_cleanup on exit. Everything
# started here is ended by its own process id.

SESSION_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../tests/support/desktop_session.sh
source "$SESSION_ROOT/tests/support/desktop_session.sh"
session_pids=()

session_log() { printf '%s\n' "$*" >&2; }

# Waits up to $1 seconds for the command that follows to succeed.
session_wait() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

session_cleanup() {
    desktop_end "${session_pids[@]}"
    session_pids=()
    desktop_stop
}

# A private X server on a free display, with a window manager (system moves, stacking) and a
# compositor (per-pixel transparency). Exports DISPLAY.
session_start_xvfb() {
    desktop_start "$WORK" 1280x800x24 session_log || (($? != 1))
}

# bexel-relay on 127.0.0.1 with a fresh development certificate, and any extra flags given. Sets
# RELAY_PID, RELAY_PORT, CA_FILE and ENDPOINT.
session_start_relay() {
    bash "$SESSION_ROOT/tests/support/make_test_certs.sh" "$WORK/certs"
    CA_FILE="$WORK/certs/ca.pem"
    "$DIST/bexel-relay" --listen 127.0.0.1:0 --metrics-listen 127.0.0.1:0 --cert "$WORK/certs/server.pem" \
        --key "$WORK/certs/server-key.pem" "$@" >"$WORK/relay.out" 2>"$WORK/relay.err" &
    RELAY_PID=$!
    session_pids+=("$RELAY_PID")
    session_wait 10 grep -q '^listening on 127.0.0.1:' "$WORK/relay.out" || {
        session_log "bexel-relay did not start: $(cat "$WORK/relay.err")"
        return 1
    }
    RELAY_PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/relay.out")
    ENDPOINT="wss://127.0.0.1:$RELAY_PORT/v1/ws"
}

# A new group code (lower-case UUID v4) in GROUP.
session_new_group() { GROUP=$(cat /proc/sys/kernel/random/uuid); }

# A profile of its own for one copy: data, config and runtime folders, and a preference file.
# Usage: session_profile NAME GROUP X Y [EXTRA_JSON_MEMBERS]
session_profile() {
    local dir="$WORK/$1"
    mkdir -p "$dir/data/bexel" "$dir/config" "$dir/runtime"
    chmod 700 "$dir/runtime"
    cat >"$dir/data/bexel/preferences.json" <<JSON
{"bexel.p.group": "$2", "bexel.p.endpoint": "$ENDPOINT", "bexel.p.x": $3, "bexel.p.y": $4${5:+, $5}}
JSON
}

# Starts one copy on its profile and waits for its window. Sets BEXEL_PID and BEXEL_WIN.
session_start_bexel() {
    local name=$1 dir="$WORK/$1" pid win
    XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" \
        BEXEL_CA_FILE="$CA_FILE" "$DIST/bexel" >"$dir/out.log" 2>"$dir/err.log" &
    pid=$!
    session_pids+=("$pid")
    win=$(timeout 15 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
    if [[ -z $win ]]; then
        session_log "bexel ($name) showed no window: $(cat "$dir/err.log")"
        return 1
    fi
    # shellcheck disable=SC2034  # read by the caller
    BEXEL_PID=$pid
    BEXEL_WIN=$win
}

# The window's top-left corner on the screen: "X Y".
session_window_origin() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '$1 == "X" { x = $2 } $1 == "Y" { y = $2 } END { print x, y }'
}

# Saves what the screen shows of a window (its 440 x 440 area) to a PNG, as composited.
session_shot() {
    local x y
    read -r x y < <(session_window_origin "$1")
    import -silent -window root -crop "440x440+$x+$y" +repage "$2"
}

# How many pixels of two same-size images differ noticeably, inside an optional WxH+X+Y area.
session_pixels_changed() {
    local a=$1 b=$2 area=${3:-}
    if [[ -n $area ]]; then
        convert "$a" -crop "$area" +repage "$WORK/cmp-a.png"
        convert "$b" -crop "$area" +repage "$WORK/cmp-b.png"
        a="$WORK/cmp-a.png" b="$WORK/cmp-b.png"
    fi
    compare -metric AE -fuzz 8% "$a" "$b" null: 2>&1 | sed 's/[^0-9.].*//' || true
}

# Captures the whole screen as often as it can for $1 seconds, to $WORK/capture-N.ppm (not
# compressed: quick), so that a picture that lasts a moment is caught also under load; images are
# compared afterwards. Sets CAPTURES to their number.
session_capture() {
    local until=$((SECONDS + $1))
    CAPTURES=0
    rm -f "$WORK"/capture-*.ppm
    while ((SECONDS < until)); do
        import -silent -window root "$WORK/capture-$((CAPTURES++)).ppm"
    done
}

# The largest change among the captures, in the area WxH+AX+AY of a window whose corner was at
# X Y, against IDLE, a shot of that window's 440 x 440: "session_largest_change IDLE AREA X Y".
session_largest_change() {
    local idle=$1 area=$2 x=$3 y=$4 i change largest=0
    local size=${area%%+*} offset=${area#*+}
    local ax=${offset%%+*} ay=${offset#*+}
    for ((i = 0; i < CAPTURES; i++)); do
        change=$(compare -metric AE -fuzz 8% "$idle[$area]" \
            "$WORK/capture-$i.ppm[$size+$((x + ax))+$((y + ay))]" null: 2>&1 | sed 's/[^0-9.].*//')
        if ((${change:-0} > largest)); then largest=$change; fi
    done
    echo "$largest"
}

# Clicks at window coordinates of a window.
session_click() {
    local x y
    read -r x y < <(session_window_origin "$1")
    xdotool mousemove "$((x + $2))" "$((y + $3))" click 1
}

# Whether a copy's window shows as the compositor draws it: the emblem at its centre, and at a
# corner what lies beneath (a transparent window the compositor has not taken up yet shows black).
session_painted() {
    local corner centre
    session_shot "$1" "$WORK/painted.png"
    corner=$(convert "$WORK/painted.png" -format '%[pixel:p{20,20}]' info:)
    centre=$(convert "$WORK/painted.png" -format '%[pixel:p{220,302}]' info:)
    [[ $corner != "srgb(0,0,0)" && $corner != "black" && $centre != "$corner" ]]
}

# Waits (up to $1 seconds) until $2 copies are in the group: a bexel-beat observer joins it and
# reports the others present. Leaves the observer's lines in $WORK/observer.out.
session_wait_for_group() {
    local seconds=$1 copies=$2 pid
    mkfifo "$WORK/observer.in"
    "$DIST/bexel-beat" --endpoint "$ENDPOINT" --group "$GROUP" --ca "$CA_FILE" \
        <"$WORK/observer.in" >"$WORK/observer.out" 2>"$WORK/observer.err" &
    pid=$!
    session_pids+=("$pid")
    exec {OBSERVER_FD}>"$WORK/observer.in"
    session_wait "$seconds" grep -q "\"peers\":$copies" "$WORK/observer.out"
}
