#!/usr/bin/env bash
# The unpacked bexel started through its bin/ link on a virtual X display: the host found from
# the link must run the app library beside its real path and show the emblem window.
# Usage: installed_desktop_test.sh DIR
set -uo pipefail
root=$1/root
# shellcheck source=../support/gui_test.sh
source "$(dirname "$0")/../support/gui_test.sh"

desktop_start "$work" 1280x1024x24 fail
(($? == 1)) && exit 1
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# shellcheck disable=SC2046  # session prints VAR=value words for env
env $(session installed) "$root/usr/bin/bexel" >"$work/bexel.log" 2>&1 &
bexel=$!
pids+=("$bexel")
window() { xdotool search --onlyvisible --pid "$bexel" --name '^Bexel$' 2>/dev/null | head -1; }
shown() { [[ -n $(window) ]]; }
desktop_wait 20 shown || { cat "$work/bexel.log" >&2; echo "FAIL: no emblem window" >&2; exit 1; }

geometry=$(xwininfo -id "$(window)" |
    awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
[[ $geometry == 440x440 ]] || fail "the window is $geometry, not 440x440"
[[ $(readlink "/proc/$bexel/exe") == "$(realpath "$root/usr/lib/bexel/bexel")" ]] ||
    fail "the running program is $(readlink "/proc/$bexel/exe")"
grep -qF "$(realpath "$root/usr/lib/bexel/data/app.so")" "/proc/$bexel/maps" ||
    fail "the app library beside the installed host is not loaded"
((failures == 0))
