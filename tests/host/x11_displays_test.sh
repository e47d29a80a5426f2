#!/usr/bin/env bash
# The X11 backend's tests that need a display of another shape than one plain screen:
#  - two X screens, the program on the second (DISPLAY=:N.1);
#  - two monitors side by side at a scale of 2. Xvfb alone cannot place two monitors side by side
#    (its screens under Xinerama overlap, and Qt takes monitors from RandR outputs, of which Xvfb
#    has one): weston's X11 backend with two outputs on a private Xvfb, and XWayland on it, gives
#    each output its own RandR output and position.
# Usage: x11_displays_test.sh HOST_X11_TEST
set -uo pipefail

test_program=$1
# shellcheck source=../support/gui_test.sh
source "$(dirname "$0")/../support/gui_test.sh"

for tool in Xvfb weston Xwayland; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
done

# --- Two X screens -------------------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -screen 1 1024x768x24 -nolisten tcp \
    3>"$work/two-screens" 2>"$work/two-screens.log" &
pids+=($!)
desktop_wait 10 desktop_display_written "$work/two-screens" || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
BEXEL_TEST_DISPLAY=":$(head -n 1 "$work/two-screens").1" "$test_program" \
    --gtest_filter='SecondScreen.*' || fail "the tests on the second screen failed"

# --- Two monitors at a scale of 2 ----------------------------------------------------------
Xvfb -displayfd 3 -screen 0 2200x900x24 -nolisten tcp 3>"$work/host" 2>"$work/host.log" &
pids+=($!)
desktop_wait 10 desktop_display_written "$work/host" || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
compositor="$work/compositor"
mkdir -m 700 "$compositor"
DISPLAY=":$(head -n 1 "$work/host")" XDG_RUNTIME_DIR=$compositor weston --backend=x11-backend.so \
    --output-count=2 --width=1024 --height=768 --use-pixman --socket=wayland-bexel --xwayland \
    --idle-time=0 --no-config >"$work/weston.log" 2>&1 &
pids+=($!)
x_display() { grep -o 'xserver listening on display :[0-9]*' "$work/weston.log" | grep -o ':[0-9]*$'; }
desktop_wait 20 x_display >/dev/null || { cat "$work/weston.log" >&2; echo "FAIL: weston did not start XWayland" >&2; exit 1; }
BEXEL_TEST_DISPLAY=$(x_display) QT_SCALE_FACTOR=2 "$test_program" --gtest_filter='TwoMonitors.*' ||
    fail "the tests of two monitors at a scale of 2 failed"

((failures == 0)) && echo "PASS"
exit $((failures > 0))
