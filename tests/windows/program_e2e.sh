#!/usr/bin/env bash
# The Windows program as a person gets it, under Wine on a private X desktop: the setup installs it
# silently for the user, and the installed bexel.exe runs against the real bexel-relay (Linux) over
# TLS on 127.0.0.1, its CA trusted in the user's certificate store. Checked as a person would see
# it: the window, its transparency and click-through, a beat each way, the single instance, a
# drag stored and a move Windows makes not, the settings window as an ordinary window, launch at
# sign-in as Windows will run it (Task Manager's mark, a value naming another copy), a setup over
# an installed copy, quitting, and the uninstaller.
# Usage: program_e2e.sh PACKAGES HELPERS LINUX_DIST
#   PACKAGES    the folder with Bexel-*-win64-setup.exe
#   HELPERS     the folder with trust_ca.exe and win32_click_probe.exe (the Windows build's)
#   LINUX_DIST  the Linux build's dist folder (bexel-relay, bexel-beat)
# Prints the time from start to the first frame, and the idle CPU of bexel.exe under Wine with the
# pointer far from the window and beside the emblem.
set -euo pipefail
PACKAGES=$(realpath "${1:?usage: program_e2e.sh PACKAGES HELPERS LINUX_DIST}")
HELPERS=$(realpath "${2:?}")
DIST=$(realpath "${3:?}")

for tool in Xvfb openbox xcompmgr xdotool xprop import convert compare wine wineserver winepath; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh)" >&2; exit 1; }
done
setup=$(ls "$PACKAGES"/Bexel-*-win64-setup.exe)
WORK=$(mktemp -d)
# shellcheck source=../../tools/demo/session.sh
source "$(dirname "$0")/../../tools/demo/session.sh"

export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    session_cleanup
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    import -silent -window root "$WORK/screen-at-failure.png" 2>/dev/null || true
    for id in $(xdotool search --name '^bexel$' 2>/dev/null); do
        echo "window $id: $(xdotool getwindowgeometry "$id" 2>/dev/null | tr '\n' ' ')"
        echo "  $(xwininfo -id "$id" -all 2>/dev/null | grep -iE 'override|Map State' | tr '\n' ' ')"
    done
    [[ -n ${BEXEL_E2E_SHOTS:-} ]] && mkdir -p "$BEXEL_E2E_SHOTS" && cp "$WORK"/*.png "$BEXEL_E2E_SHOTS"/ 2>/dev/null
    for log in "$WORK"/*.err; do echo "--- $log"; cat "$log"; done
    exit 1
}

# Windows' own view of a few things, through Wine's tools.
win() { timeout 120 wine "$@" 2>/dev/null | tr -d '\r'; }
run_value() { win reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Bexel; }
has_run_value() { run_value | grep -q 'Bexel'; }
no_run_value() { ! has_run_value; }

session_start_xvfb
timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
timeout 60 wineserver -w || true
local_appdata=$(winepath -u "$(win cmd /c 'echo %LOCALAPPDATA%')")
install_dir=$local_appdata/Programs/Bexel
preferences=$local_appdata/bexel/preferences.json

# The setup, silent and without elevation: the program, its entry and its uninstaller.
timeout 300 wine "$setup" /S >"$WORK/setup.out" 2>"$WORK/setup.err" || fail "the setup failed"
for file in bexel.exe data/app.dll data/assets/tray.ico platforms/qwindows.dll tls/qschannelbackend.dll \
    Uninstall.exe; do
    [[ -f $install_dir/$file ]] || fail "the setup did not install $file"
done
win reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Bexel' /v UninstallString |
    grep -q 'Uninstall.exe' || fail "the uninstaller is not registered for the user"
[[ -f $(winepath -u "$(win cmd /c 'echo %APPDATA%')")/Microsoft/Windows/Start\ Menu/Programs/Bexel.lnk ]] ||
    fail "no Start-menu entry"
size=$(win reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Bexel' /v EstimatedSize |
    awk '$1 == "EstimatedSize" { print $3 }')
((${size:-0} > 10000)) || fail "the Apps entry gives no size: ${size:-none} KiB"

# A setup over an installed copy takes away what that copy had and this one does not ship: a Qt
# plugin left behind would be loaded.
touch "$install_dir/imageformats/qstale.dll" "$install_dir/data/stale.txt"
timeout 300 wine "$setup" /S >"$WORK/setup.out" 2>"$WORK/setup.err" || fail "the setup over a copy failed"
[[ -e $install_dir/imageformats/qstale.dll || -e $install_dir/data/stale.txt ]] &&
    fail "the setup over a copy left its stale files"
[[ -f $install_dir/bexel.exe && -f $install_dir/data/app.dll && -f $install_dir/imageformats/qico.dll ]] ||
    fail "the setup over a copy did not install the program whole"

# The relay, and its CA trusted as an administrator would (BEXEL_CA_FILE names it too).
session_start_relay || fail "the relay did not start"
timeout 60 wine "$HELPERS/trust_ca.exe" "$(winepath -w "$CA_FILE")" >/dev/null 2>"$WORK/trust.err" ||
    fail "the relay's CA could not be trusted"
session_new_group
mkdir -p "$(dirname "$preferences")"
cat >"$preferences" <<JSON
{"bexel.p.group": "$GROUP", "bexel.p.endpoint": "$ENDPOINT", "bexel.p.x": 200, "bexel.p.y": 150}
JSON

# A window beneath the emblem that reports the clicks it gets.
wine "$HELPERS/win32_click_probe.exe" >"$WORK/probe.out" 2>"$WORK/probe.err" &
probe_pid=$!
session_pids+=("$probe_pid")
session_wait 30 grep -q '^ready' "$WORK/probe.out" || fail "the click probe did not show"

start_bexel() {  # Sets BEXEL_PID, BEXEL_WIN and FIRST_FRAME_MS.
    local started
    started=$(date +%s%N)
    BEXEL_CA_FILE=$(winepath -w "$CA_FILE") wine "$install_dir/bexel.exe" >"$WORK/bexel.out" \
        2>"$WORK/bexel.err" &
    BEXEL_PID=$!
    session_pids+=("$BEXEL_PID")
    BEXEL_WIN=$(timeout 60 xdotool search --sync --onlyvisible --name '^bexel$' | head -n 1) ||
        fail "bexel.exe showed no window"
    FIRST_FRAME_MS=$((($(date +%s%N) - started) / 1000000))
}
start_bexel
echo "first frame $FIRST_FRAME_MS ms after start"

geometry() { xdotool getwindowgeometry --shell "$1" | awk -F= '$1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 } END { print w "x" h }'; }
sized() { [[ $(geometry "$1") == "$2" ]]; }
session_wait 30 sized "$BEXEL_WIN" 440x440 || fail "the window is $(geometry "$BEXEL_WIN"), not 440x440"
read -r wx wy < <(session_window_origin "$BEXEL_WIN")

# Per-pixel transparency: beside the emblem the probe's colour shows, on the emblem it does not.
session_wait_for_group 30 1 || fail "bexel.exe did not join the group: $(cat "$WORK/observer.out")"
pixel() { convert "$1" +repage -format "%[hex:u.p{$2,$3}]" info: | cut -c1-6; }
emblem_drawn() {
    session_shot "$BEXEL_WIN" "$WORK/idle.png"
    [[ $(pixel "$WORK/idle.png" 220 302) != 4A6B8A ]]
}
session_wait 30 emblem_drawn || fail "the emblem is not drawn"
[[ $(pixel "$WORK/idle.png" 30 40) == 4A6B8A ]] ||
    fail "beside the emblem the desktop does not show: $(pixel "$WORK/idle.png" 30 40)"

# A click beside the emblem reaches the window beneath, which comes to the front as clicked
# windows do; the emblem stays above it in Windows' z-order. (Wine's X stacking lets the window
# manager raise the clicked window over the emblem's unmanaged one; Windows keeps topmost windows
# above, so the test asks Windows rather than the screen.)
xdotool mousemove "$((wx + 30))" "$((wy + 40))" sleep 0.3 click 1
session_wait 30 grep -q "^press $((wx + 30)) $((wy + 40))\$" "$WORK/probe.out" ||
    fail "a click beside the emblem did not reach the window beneath: $(cat "$WORK/probe.out")"
state=$(win "$HELPERS/window_state.exe" Bexel "click probe")
[[ $state == "topmost=1 layered=1 toolwindow=1 above=1" ]] ||
    fail "the emblem window is not a layered, topmost tool window above the others: $state"
# The probe has done its part; gone, it can no more cover the emblem on Wine's X stacking.
kill "$probe_pid"
wait "$probe_pid" 2>/dev/null || true
probe_gone() { ! xdotool search --onlyvisible --name '^click probe$' >/dev/null; }
session_wait 30 probe_gone || fail "the click probe did not go"

# A burst shows above the emblem within a few seconds: the largest change among quick captures.
particles=440x215+0+0
burst_seen() {
    local shots=0 i change best=0 until_capture=$((SECONDS + 5))
    while ((SECONDS < until_capture)); do
        import -silent -window root "$WORK/screen-$((shots++)).ppm"
    done
    for ((i = 0; i < shots; i++)); do
        change=$(compare -metric AE -fuzz 8% "$WORK/idle.png[$particles]" \
            "$WORK/screen-$i.ppm[${particles%%+*}+$wx+$wy]" null: 2>&1 | sed 's/[^0-9.].*//' || true)
        ((change > best)) && best=$change
    done
    rm -f "$WORK"/screen-*.ppm
    echo "$best"
}
xdotool mousemove "$((wx + 220))" "$((wy + 302))" sleep 0.3
session_shot "$BEXEL_WIN" "$WORK/idle.png"  # hovered, as it is when clicked
xdotool click 1
change=$(burst_seen)
echo "a click on the emblem changed $change pixels above it"
((change > 300)) || fail "a click on the emblem played no burst ($change pixels)"
grep -q "^press $((wx + 220)) " "$WORK/probe.out" && fail "the click on the emblem went through"
session_wait 30 grep -q '"event":"beat"' "$WORK/observer.out" || fail "the beat did not reach the group"

# A beat from the group plays here, once the local burst is over.
xdotool mousemove 5 5
burst_over() {
    session_shot "$BEXEL_WIN" "$WORK/now.png"
    (($(session_pixels_changed "$WORK/idle.png" "$WORK/now.png" "$particles") < 50))
}
session_wait 30 burst_over || fail "the local burst did not end"
session_shot "$BEXEL_WIN" "$WORK/idle.png"
echo beat >&"$OBSERVER_FD"
change=$(burst_seen)
echo "a beat from the group changed $change pixels above the emblem"
((change > 300)) || fail "a beat from the group played no burst ($change pixels)"

# Idle CPU of the program under Wine, over 20 s each: with the pointer far from the window, where
# the pass-through check runs seldom, and with it in the window beside the emblem, where it runs
# every 30 ms (as it once did everywhere, hidden or not).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
idle_cpu() {
    local before after
    before=$(cpu_ticks "$BEXEL_PID")
    sleep 20
    after=$(cpu_ticks "$BEXEL_PID")
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", 100 * t / hz / 20 }'
}
echo "idle CPU under Wine, pointer far: $(idle_cpu) % of a core"
xdotool mousemove "$((wx + 30))" "$((wy + 40))"
echo "idle CPU under Wine, pointer beside the emblem: $(idle_cpu) % of a core"
xdotool mousemove 5 5

# A drag of the emblem is the user's move: its place is stored. A move Windows makes itself (as
# when a monitor goes) is not: the next save still holds the dragged place.
stored() { python3 -c 'import json, sys; p = json.load(open(sys.argv[1])); print(round(p["bexel.p.x"]), round(p["bexel.p.y"]))' "$preferences"; }
read -r wx wy < <(session_window_origin "$BEXEL_WIN")
xdotool mousemove "$((wx + 220))" "$((wy + 302))" sleep 0.3 mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove "$((wx + 220 + step * 12))" "$((wy + 302 + step * 7))" sleep 0.05; done
xdotool mouseup 1
moved_by_drag() { read -r dx dy < <(stored) && [[ "$dx $dy" != "200 150" ]]; }
session_wait 30 moved_by_drag || fail "a drag of the emblem was not stored: $(stored)"
read -r dragged_x dragged_y < <(stored)
read -r wx wy < <(session_window_origin "$BEXEL_WIN")
echo "dragged to $wx,$wy; stored $dragged_x,$dragged_y"
win "$HELPERS/window_state.exe" Bexel --move 40 50 || fail "the window could not be moved as Windows would"
at_windows_place() { [[ $(session_window_origin "$BEXEL_WIN") == "40 50" ]]; }
session_wait 30 at_windows_place || fail "the window did not move to 40,50: $(session_window_origin "$BEXEL_WIN")"

# A second start ends at once with 0, leaving the first alone.
second_started=$SECONDS
timeout 60 wine "$install_dir/bexel.exe" >/dev/null 2>&1 || fail "a second start did not exit with 0"
echo "a second start ended after $((SECONDS - second_started)) s"
kill -0 "$BEXEL_PID" 2>/dev/null || fail "the first copy ended"

# The settings screen, opened with a right click (Wine always has a tray on Windows' terms, but
# the right click is the way a person finds without it).
open_settings() {
    read -r wx wy < <(session_window_origin "$BEXEL_WIN")
    xdotool mousemove "$((wx + 220))" "$((wy + 302))" sleep 0.3 click 3
    session_wait 30 sized "$BEXEL_WIN" 540x710 || fail "a right click did not open the settings"
    read -r wx wy < <(session_window_origin "$BEXEL_WIN")
}
# The last switch on a screenshot of the settings screen, as drawn, whatever the fonts:
# "LEFT ROW STATE", its track's left end, its middle row, and on, off or disabled. Switches are
# runs of 20 to 40 pixels that differ from the background (0xFFF9F7) in a column through their
# tracks, above the bottom bar; the column is first found through those that are off (three at
# least), whose right halves are plain. Off shows the outline-coloured knob at the left, on the
# white knob at the right of a primary-coloured track; disabled, neither.
last_switch() {
    convert "$1" +repage -crop 120x640+420+0 +repage -depth 8 txt:- | awk -F'[(),: ]+' '
        NR > 1 {
            x = $1 + 420; y = $2
            colour[x, y] = sprintf("%02X%02X%02X", $3, $4, $5)
            far[x, y] = ($3 - 255) ^ 2 + ($4 - 249) ^ 2 + ($5 - 247) ^ 2 > 300
        }
        function tracks(x,    y, run, start, n) {
            n = 0; run = 0
            for (y = 0; y <= 640; y++) {
                if (far[x, y] && !run) { run = 1; start = y }
                if (!far[x, y] && run) {
                    run = 0
                    if (y - start >= 20 && y - start <= 40) mid[++n] = int((start + y) / 2)
                }
            }
            return n
        }
        END {
            for (x = 536; x >= 424 && tracks(x) < 3; x -= 4) ;
            if (x < 424) exit 1
            for (left = x; far[left - 1, mid[1]]; left--) ;
            n = tracks(left + 6)
            if (n == 0) exit 1
            row = mid[n]
            state = "disabled"
            if (colour[left + 16, row] == "847376") state = "off"
            else if (colour[left + 6, row] == "B52B54" && colour[left + 36, row] == "FFFFFF") state = "on"
            print left, row, state
        }'
}
# Launch at sign-in is the last switch, enabled once the host has answered its read. The form is
# scrolled to its end first, as a person would. Sets LEFT, ROW and STATE; true when the state is
# the one given (default: either).
launch_switch_shown() {
    xdotool mousemove "$((wx + 270))" "$((wy + 400))" click --repeat 8 5
    import -silent -window root -crop "540x710+$wx+$wy" +repage "$WORK/settings.png"
    read -r LEFT ROW STATE < <(last_switch "$WORK/settings.png") || return 1
    [[ $STATE == "${1:-on}" || $STATE == "${1:-off}" ]]
}
# The same switch, state and place on two reads in a row: the form has stopped scrolling, so a
# click lands where the switch was read.
launch_switch_steady() {
    launch_switch_shown || return 1
    local left=$LEFT row=$ROW state=$STATE
    launch_switch_shown && [[ $LEFT == "$left" && $ROW == "$row" && $STATE == "$state" ]]
}
set_launch_at_sign_in() {  # on|off, then "Сохранить"; SHOWN is the state found
    open_settings
    session_wait 60 launch_switch_steady || fail "the launch-at-sign-in switch is not there or stays disabled"
    SHOWN=$STATE
    if [[ $STATE != "$1" ]]; then
        xdotool mousemove "$((wx + LEFT + 26))" "$((wy + ROW))" sleep 0.3 click 1
        session_wait 60 launch_switch_shown "$1" || fail "the switch did not turn $1"
    fi
    xdotool mousemove "$((wx + 457))" "$((wy + 680))" sleep 0.3 click 1  # "Сохранить"
    session_wait 30 sized "$BEXEL_WIN" 440x440 || fail "saving did not close the settings"
}
# Settings mode is an ordinary window: a taskbar button, not above the other windows.
styles_are() { [[ $(win "$HELPERS/window_state.exe" Bexel) == "$1" ]]; }
open_settings
session_wait 30 styles_are "topmost=0 layered=1 toolwindow=0" ||
    fail "the settings window is not an ordinary window: $(win "$HELPERS/window_state.exe" Bexel)"
session_wait 60 launch_switch_steady || fail "the settings screen did not come up"
xdotool mousemove "$((wx + 457))" "$((wy + 680))" sleep 0.3 click 1  # "Сохранить"
session_wait 30 sized "$BEXEL_WIN" 440x440 || fail "saving did not close the settings"
# The window takes its size back before the host hears of the mode.
session_wait 30 styles_are "topmost=1 layered=1 toolwindow=1" ||
    fail "the emblem is not a topmost tool window again: $(win "$HELPERS/window_state.exe" Bexel)"
[[ $(stored) == "$dragged_x $dragged_y" ]] || fail "the move Windows made was stored: $(stored), not $dragged_x $dragged_y"

set_launch_at_sign_in on
session_wait 30 has_run_value || fail "launch at sign-in did not write the Run value"
run_value | grep -qi 'Programs\\Bexel\\bexel.exe' || fail "the Run value names another program: $(run_value)"

# Turned off in Task Manager, the entry shows off; turning it on clears that mark. A value that
# names another copy shows off too.
approved_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'
approval() { win reg query "$approved_key" /v Bexel; }
win reg add "$approved_key" /v Bexel /t REG_BINARY /d 030000000000000000000000 /f >/dev/null ||
    fail "reg add failed"
set_launch_at_sign_in on
[[ $SHOWN == off ]] || fail "launch at sign-in turned off in Task Manager shows $SHOWN"
no_approval() { ! approval | grep -q Bexel; }
session_wait 30 no_approval ||
    fail "turning launch at sign-in on left Task Manager's mark: $(approval)"
win reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Bexel /t REG_SZ \
    /d '"C:\Old\Bexel\bexel.exe"' /f >/dev/null || fail "reg add failed"
set_launch_at_sign_in on
[[ $SHOWN == off ]] || fail "a Run value that names another copy shows $SHOWN"
run_value | grep -qi 'Programs\\Bexel\\bexel.exe' || fail "turning on did not name this copy: $(run_value)"
set_launch_at_sign_in off
session_wait 30 no_run_value || fail "launch at sign-in off did not remove the Run value"
set_launch_at_sign_in on
session_wait 30 has_run_value || fail "launch at sign-in did not write the Run value again"

# "Выйти" on the settings screen ends the program with 0; the preferences stay with the user.
open_settings
xdotool mousemove "$((wx + 53))" "$((wy + 680))" sleep 0.3 click 1
session_wait 20 bash -c "! kill -0 $BEXEL_PID 2>/dev/null" || fail "quitting did not end the program"
wait "$BEXEL_PID" && status=0 || status=$?
((status == 0)) || fail "the program ended with $status"
grep -q "$GROUP" "$preferences" || fail "the preferences were not kept"

# The uninstaller takes the program, its entry and launch at sign-in (Task Manager's mark for it
# too), and leaves the preferences.
win reg add "$approved_key" /v Bexel /t REG_BINARY /d 020000000000000000000000 /f >/dev/null ||
    fail "reg add failed"
timeout 120 wine "$install_dir/Uninstall.exe" /S >/dev/null 2>&1 || fail "the uninstaller failed"
session_wait 60 test ! -e "$install_dir/bexel.exe" || fail "the uninstaller left bexel.exe"
session_wait 30 no_run_value || fail "the uninstaller left the Run value"
no_approval || fail "the uninstaller left Task Manager's mark"
[[ -f $preferences ]] || fail "the uninstaller removed the preferences"
echo "PASS"
