# shellcheck shell=bash
# The common start of the GUI test scripts: a scratch folder in `work`; `pids`, the processes a
# script starts, which end on exit before the desktop does and the folder goes; `fail`, which
# says a failed check on stderr and counts it in `failures`; and `session`, the folders of one
# copy of the program. The desktop: desktop_session.sh.

# shellcheck source=desktop_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh"

work=$(mktemp -d)
pids=()
failures=0

gui_test_cleanup() {
    desktop_end "${pids[@]}"
    desktop_stop
    rm -rf "$work"
}
trap gui_test_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Every copy gets its own session folders, never the user's: `env $(session NAME) program`. Its
# preferences name no group, and the endpoint stays on loopback, where nothing listens, for when
# a test saves a group and the client connects.
session() {
    local dir="$work/$1"
    mkdir -p "$dir/run" "$dir/data/bexel" "$dir/config"
    chmod 700 "$dir/run"
    [[ -e "$dir/data/bexel/preferences.json" ]] ||
        echo '{"bexel.p.endpoint": "wss://127.0.0.1:9/v1/ws", "bexel.p.group": ""}' \
            >"$dir/data/bexel/preferences.json"
    echo "XDG_RUNTIME_DIR=$dir/run XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config"
}

# Viewable top-level windows of a process, as "id width height left top" lines.
windows_of() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '/Absolute upper-left X:/ {x=$4}
            /Absolute upper-left Y:/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print id, w, h, x, y}'
    done
}

# Whether the input shape of WINDOW (as INPUT_SHAPE prints it) is the emblem's hit square for the
# default size: 1.16 x 104 around (220, 302).
input_shape_is_square() {
    local left top width height rest
    read -r left top width height rest < <("$2" "$1")
    [[ -z ${rest:-} && -n ${height:-} ]] && ((width >= 119 && width <= 122 && height == width &&
        left + width / 2 >= 219 && left + width / 2 <= 221 &&
        top + height / 2 >= 301 && top + height / 2 <= 303))
}

# --- The tray menu, clicked where it is drawn, as a person picks an item ------------------------
# A copy started with BEXEL_TEST_MENU_GEOMETRY=1 writes "bexel: menu KEY=X,Y,W,H ..." to its
# stderr (LOG) each time its tray menu opens: each item's place on the screen.
menu_openings() {
    local count
    count=$(grep -c '^bexel: menu' "$1" 2>/dev/null)
    echo "${count:-0}"
}
menu_opened_more() { (($(menu_openings "$1") > $2)); }
# "X Y": the centre of item KEY in the menu opened last.
menu_item_centre() {
    local rect x y w h
    rect=$(grep '^bexel: menu' "$1" | tail -n 1 | tr ' ' '\n' | sed -n "s/^$2=//p")
    [[ -n $rect ]] || return 1
    IFS=, read -r x y w h <<<"$rect"
    echo "$((x + w / 2)) $((y + h / 2))"
}
# The viewable windows of PID that can be its menu: neither the emblem, nor the settings window,
# nor the icon in a tray.
menus_of() {
    windows_of "$1" | awk '!($2 == 440 && $3 == 440) && !($2 == 540 && $3 == 710) && $2 > 60 && $3 > 60'
}
# Whether PID shows its menu over the point X Y.
menu_drawn_at() {
    menus_of "$1" | awk -v px="$2" -v py="$3" '
        px >= $4 && px < $4 + $2 && py >= $5 && py < $5 + $3 { found = 1 } END { exit !found }'
}
# Whether PID shows no menu.
menu_gone() { ! menus_of "$1" | grep -q .; }
# menu_open PID LOG OPENINGS: waits until the menu has opened once more than OPENINGS times and
# is drawn where it says.
menu_open() {
    local pid=$1 log=$2 before=$3 x y
    desktop_wait 30 menu_opened_more "$log" "$before" || return 1
    read -r x y < <(menu_item_centre "$log" quit) || return 1
    desktop_wait 30 menu_drawn_at "$pid" "$x" "$y"
}
# menu_choose PID LOG KEY: clicks item KEY of the open menu and waits until the menu is gone.
menu_choose() {
    local x y
    read -r x y < <(menu_item_centre "$2" "$3") || return 1
    xdotool mousemove "$x" "$y" click 1
    desktop_wait 30 menu_gone "$1"
}
