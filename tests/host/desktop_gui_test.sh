#!/usr/bin/env bash
# The real bexel on a virtual X display with openbox and xcompmgr: the emblem window's size,
# stacking, taskbar and focus hints, its transparency, click-through outside the emblem's square,
# the single-instance guard, a crashed copy, a missing app library, and a home that takes no
# writes.
# Usage: desktop_gui_test.sh DIST_DIR CLICK_PROBE INPUT_SHAPE
set -uo pipefail

dist=$1
probe=$2
input_shape=$3
# shellcheck source=../support/gui_test.sh
source "$(dirname "$0")/../support/gui_test.sh"

# A desktop of our own; without its display nothing else can run.
desktop_start "$work" 1280x1024x24 fail
(($? == 1)) && exit 1
unset WAYLAND_DISPLAY
unset QT_QPA_PLATFORM  # bexel picks the X display itself

# The probe covers the screen beneath everything and logs the presses it receives.
"$probe" >"$work/probe.log" &
pids+=($!)
desktop_wait 30 grep -qs ready "$work/probe.log" || fail "the click probe did not show"

env $(session one) "$dist/bexel" >"$work/one.log" 2>&1 &
bexel=$!
pids+=($bexel)

emblem_window() { xdotool search --onlyvisible --name '^Bexel$' 2>/dev/null | head -1; }
emblem_windows() { xdotool search --onlyvisible --name '^Bexel$' 2>/dev/null | wc -l; }
has_emblem_windows() { (($(emblem_windows) >= $1)); }
desktop_wait 30 has_emblem_windows 1 || { cat "$work/one.log" >&2; echo "FAIL: no emblem window" >&2; exit 1; }
window=$(emblem_window)
# The window manager learns of the input shape once the window is mapped.
desktop_wait 30 input_shape_is_square "$window" "$input_shape" ||
    fail "the input shape is not the emblem's square: $("$input_shape" "$window" | tr '\n' ';')"

info=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$info")
height=$(awk '/Height:/ {print $2}' <<<"$info")
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
[[ "$width" == 440 && "$height" == 440 ]] || fail "window is ${width}x${height}, not 440x440"

states=$(xprop -id "$window" _NET_WM_STATE)
grep -q _NET_WM_STATE_ABOVE <<<"$states" || fail "not above other windows: $states"
grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$states" || fail "not off the taskbar: $states"
xprop -id "$window" WM_HINTS | grep -q "accepts input or input focus: False" ||
    fail "the window accepts the focus"

not_active() {
    local active
    active=$(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-fA-F]*' || echo 0)
    [[ $((active)) != "$window" && "$(xdotool getwindowfocus)" != "$window" ]]
}
not_active || fail "the window took the focus when it was shown"

# Transparent away from the emblem: there the probe's white shows through; the emblem's centre
# (220, 302) is drawn.
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
# The compositor may take a moment to composite the new window; shoot until it has.
shows_desktop() {
    import -window root "$work/shot.png"
    corner=$(pixel $((left + 20)) $((top + 20)))
    [[ "$corner" == "srgb(255,255,255)" || "$corner" == "white" ]]
}
desktop_wait 30 shows_desktop || fail "not transparent away from the emblem: $corner"
centre=$(pixel $((left + 220)) $((top + 302)))
[[ "$centre" != "$corner" ]] || fail "the emblem is not drawn at its centre: $centre"

# A click outside the square reaches the window beneath; one inside stays with the app.
presses() { grep -c press "$work/probe.log"; }
has_presses() { (($(presses) >= $1)); }
xdotool mousemove $((left + 20)) $((top + 20)) click 1
desktop_wait 30 has_presses 1 || fail "a click outside the square did not reach the window beneath"
before=$(presses)
xdotool mousemove $((left + 220)) $((top + 302)) click 1
# One more outside: once the probe has it, it would have had the one inside before.
xdotool mousemove $((left + 20)) $((top + 20)) click 1
desktop_wait 30 has_presses $((before + 1)) || fail "a click outside the square did not reach the window beneath"
[[ "$(presses)" == $((before + 1)) ]] || fail "a click inside the square went through to the window beneath"
not_active || fail "a click on the emblem activated the window"

# A second copy in the same session ends at once with 0 and leaves the first alone.
start=$SECONDS
env $(session one) timeout 10 "$dist/bexel" >"$work/second.log" 2>&1
code=$?
[[ $code == 0 ]] || fail "a second copy exited with $code"
((SECONDS - start <= 3)) || fail "a second copy took $((SECONDS - start)) s to end"
kill -0 "$bexel" 2>/dev/null || fail "the first copy ended"

# Another session (another runtime folder) runs its own copy.
env $(session two) "$dist/bexel" >"$work/two.log" 2>&1 &
two=$!
pids+=($two)
desktop_wait 30 has_emblem_windows 2 ||
    fail "a copy in another session did not start"
kill "$two"

# A crashed copy never blocks the next start.
kill -KILL "$bexel"
wait "$bexel" 2>/dev/null
env $(session one) "$dist/bexel" >"$work/again.log" 2>&1 &
again=$!
pids+=($again)
shows_window() { [[ -n "$(xdotool search --onlyvisible --pid "$1" --name '^Bexel$' 2>/dev/null)" ]]; }
desktop_wait 30 shows_window "$again" ||
    fail "after a crash the next copy did not come up: $(cat "$work/again.log")"
kill "$again"

# Without its app library the program says so in one line and exits 1.
mkdir -p "$work/bare"
cp "$dist/bexel" "$work/bare/"
env $(session three) timeout 10 "$work/bare/bexel" >"$work/bare.out" 2>"$work/bare.err"
code=$?
[[ $code == 1 ]] || fail "a missing app library exited with $code"
[[ $(wc -l <"$work/bare.err") == 1 ]] && grep -q "app.so" "$work/bare.err" ||
    fail "a missing app library gave: $(cat "$work/bare.err")"

# A home that takes no writes (a full disk; root ignores permissions, so a file-size limit stands
# in) starts the program all the same and leaves the preference file as it was. A file that
# holds its device id needs no write at start; one without has the new id refused, and the
# program says once that changes will not be kept.
unwritable_start() {  # NAME: a copy whose files cannot grow; its stderr goes through a pipe
    (
        trap '' XFSZ
        ulimit -f 0
        exec env $(session "$1") "$dist/bexel"
    ) >/dev/null 2> >(cat >"$work/$1.err") &
    last=$!
    pids+=($last)
}
for name in kept fresh; do mkdir -p "$work/$name/data/bexel"; done
printf '%s' '{"bexel.p.device":"7c9e6679-7425-40de-944b-e07fc1f90ae7","bexel.p.endpoint":"wss://127.0.0.1:9/v1/ws"}' \
    >"$work/kept/data/bexel/preferences.json"
printf '%s' '{"bexel.p.endpoint":"wss://127.0.0.1:9/v1/ws"}' >"$work/fresh/data/bexel/preferences.json"
# The window can be on screen before start-up has read the file, and SIGTERM leaves as quit does
# (which stores the preferences, and says so when it cannot): so the start's own word is awaited
# before the copy is ended, and a quit that fails again does not say it twice.
for name in kept fresh; do
    cp "$work/$name/data/bexel/preferences.json" "$work/$name.before"
    unwritable_start "$name"
    desktop_wait 30 shows_window "$last" ||
        fail "a home that takes no writes kept the program from starting ($name): $(cat "$work/$name.err")"
    if [[ $name == fresh ]]; then
        desktop_wait 30 grep -q "changes will not be kept" "$work/fresh.err" ||
            fail "a refused device id was not reported: $(cat "$work/fresh.err")"
    else
        grep -q "changes will not be kept" "$work/kept.err" && fail "a start that wrote nothing complained"
    fi
    cmp -s "$work/$name.before" "$work/$name/data/bexel/preferences.json" ||
        fail "the preference file changed ($name): $(cat "$work/$name/data/bexel/preferences.json")"
    kill "$last"
    desktop_wait 30 bash -c '! kill -0 "$1" 2>/dev/null' bash "$last" || fail "$name did not end on SIGTERM"
done
said=$(grep -c "changes will not be kept" "$work/fresh.err")
((said == 1)) || fail "the failure was said $said times, not once"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all desktop checks passed"
