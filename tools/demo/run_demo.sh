#!/usr/bin/env bash
# The whole mission on one desktop: a local relay with a fresh development certificate and two
# copies of bexel joined to one new group, side by side. On a desktop (DISPLAY set) they stay
# until Ctrl-C: click either emblem and both play. Without a display they run on a private Xvfb
# display; one is clicked and screenshots of both are saved to a folder printed at the end.
# Builds nothing. Usage: run_demo.sh DIST [SHOTS_DIR]
set -euo pipefail
DIST=$(cd "${1:?usage: run_demo.sh DIST [SHOTS_DIR]}" && pwd)
for program in bexel bexel-relay bexel-beat; do
    [[ -x $DIST/$program ]] || { echo "run_demo: $DIST/$program is missing; build first" >&2; exit 1; }
done

WORK=$(mktemp -d)
# shellcheck source=session.sh
source "$(dirname "$0")/session.sh"
trap 'session_cleanup; rm -rf "$WORK"' EXIT

headless=false
if [[ -z ${DISPLAY:-} ]]; then
    headless=true
    session_start_xvfb
fi
session_start_relay
session_new_group
echo "relay: $ENDPOINT (development certificate, trusted by these copies only)"
# The group code is a secret; show only a short hash of it.
echo "group: $(printf %s "$GROUP" | sha256sum | cut -c1-8) (hash)"

session_profile left "$GROUP" 120 140
session_profile right "$GROUP" 640 140
session_start_bexel left
left_pid=$BEXEL_PID left_win=$BEXEL_WIN
session_start_bexel right
right_pid=$BEXEL_PID right_win=$BEXEL_WIN

if ! $headless; then
    echo "Two emblems are on your desktop. Click one: both play. Ctrl-C ends the demo."
    wait "$left_pid" "$right_pid" || true
    exit 0
fi

shots=${2:-$(mktemp -d "${TMPDIR:-/tmp}/bexel-demo.XXXXXX")}
mkdir -p "$shots"
session_wait_for_group 20 2 || echo "run_demo: the copies did not join the group in time" >&2
sleep 0.5
session_shot "$left_win" "$shots/left-idle.png"
session_shot "$right_win" "$shots/right-idle.png"
session_click "$left_win" 220 302
sleep 0.6
session_shot "$left_win" "$shots/left-clicked.png"
session_shot "$right_win" "$shots/right-received.png"
import -silent -window root "$shots/desktop.png"
echo "clicked the left emblem; screenshots:"
echo "$shots"
ls "$shots"
