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
