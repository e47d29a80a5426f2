# shellcheck shell=bash
# A private X desktop for the GUI tests, the demo and the benches: Xvfb on a free display that it
# picks itself, openbox (stacking, system moves) and xcompmgr (per-pixel transparency). Sourced;
# the caller ends it with desktop_stop. Everything started here is ended by its own process id.

desktop_pids=()

desktop_log() { printf '%s\n' "$*" >&2; }

# Polls the command that follows until it succeeds, for at most $1 seconds.
desktop_wait() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Xvfb writes the display number and then a newline to fd 3.
desktop_display_written() { [[ $(wc -l <"$1") -ge 1 ]]; }
# The window manager owns the screen once it has set its check window.
desktop_managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
# Whether the window manager lists a window it manages.
desktop_has_clients() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "window id # 0x"; }
desktop_has_no_clients() { ! desktop_has_clients; }
# openbox names itself before it has finished starting, and a window mapped in that moment can
# stay unmapped for good (its map request lost; seen once in some twenty loaded runs). It is ready
# once it has managed a throwaway window, which is then gone before anything else is started.
desktop_manages_windows() {
    local check managed=1
    for _ in 1 2 3 4 5; do
        xmessage -name bexel-desktop-check -timeout 60 "desktop check" >/dev/null 2>&1 &
        check=$!
        desktop_wait 4 desktop_has_clients
        managed=$?
        kill "$check" 2>/dev/null
        wait "$check" 2>/dev/null
        ((managed == 0)) && break
    done
    ((managed == 0)) && desktop_wait 10 desktop_has_no_clients
}
# xcompmgr names the window through which it holds the compositing selection.
desktop_compositing() { xwininfo -root -children 2>/dev/null | grep -q '"xcompmgr"'; }

# Usage: desktop_start WORK [SCREEN] [REPORT]
# Starts Xvfb with one SCREEN (default 1280x1024x24) and exports DISPLAY, then openbox and, once
# openbox manages the screen, xcompmgr; their logs go to the folder WORK. Whatever does not come
# up in time is named through REPORT (a command given one message; default: stderr). Returns 1
# when there is no display (within 10 s), 2 when openbox (10 s) or xcompmgr (20 s) is missing,
# else 0.
desktop_start() {
    local folder=$1 screen=${2:-1280x1024x24} report=${3:-desktop_log} missing=0
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
    desktop_pids+=($!)
    desktop_wait 10 desktop_display_written "$folder/display" || {
        "$report" "Xvfb did not start"
        return 1
    }
    DISPLAY=":$(head -n 1 "$folder/display")"
    export DISPLAY
    openbox >"$folder/openbox.log" 2>&1 &
    desktop_pids+=($!)
    if ! desktop_wait 10 desktop_managed || ! desktop_manages_windows; then
        "$report" "openbox did not start"
        missing=1
    fi
    xcompmgr >"$folder/xcompmgr.log" 2>&1 &
    desktop_pids+=($!)
    desktop_wait 20 desktop_compositing || {
        "$report" "xcompmgr did not start"
        missing=1
    }
    return $((missing ? 2 : 0))
}

# Ends the processes with the given ids, the last first, and waits for each.
desktop_end() {
    local i ids=("$@")
    for ((i = ${#ids[@]} - 1; i >= 0; i--)); do
        kill "${ids[i]}" 2>/dev/null || true
    done
    for i in "${ids[@]}"; do
        wait "$i" 2>/dev/null || true
    done
}

# Ends what desktop_start started, the compositor first and the X server last.
desktop_stop() {
    desktop_end "${desktop_pids[@]}"
    desktop_pids=()
}
