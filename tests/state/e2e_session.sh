# shellcheck shell=bash
# The common start of the desktop end-to-end tests: checks that the tools and programs are there,
# makes the scratch folder WORK, loads the session helpers (ended on exit) and defines `fail`.
# Callers set DIST and list their extra tools: `e2e_session_start TOOL...`.
# BEXEL_E2E_SHOTS: a folder that keeps the screenshots of a failed run.

e2e_session_start() {
    local tool program
    for tool in Xvfb openbox xcompmgr xdotool import compare convert "$@"; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
    done
    for program in bexel bexel-relay bexel-beat; do
        [[ -x $DIST/$program ]] || { echo "FAIL: $DIST/$program was not built" >&2; exit 1; }
    done
    WORK=$(mktemp -d)
    trap 'session_cleanup; rm -rf "$WORK"' EXIT
}

fail() {
    echo "FAIL: $*"
    [[ -n ${BEXEL_E2E_SHOTS:-} ]] && mkdir -p "$BEXEL_E2E_SHOTS" && cp "$WORK"/*.png "$BEXEL_E2E_SHOTS"/
    for log in "$WORK"/*/err.log; do echo "--- $log"; cat "$log"; done
    exit 1
}

# shellcheck source=../../tools/demo/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/demo/session.sh"
