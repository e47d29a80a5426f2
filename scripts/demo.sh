#!/usr/bin/env bash
# The main job: builds Bexel, then starts a local relay with a fresh development certificate and two
# copies of the app joined to one new group. On a desktop the two emblems stay until Ctrl-C; with no
# display they run on a virtual one, one is clicked, and screenshots of both are saved.
# Usage: demo.sh [SHOTS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the demo runs: the app and its host, the relay, and the group member that watches.
bash scripts/build.sh dev bexel app bexel-relay bexel-beat
exec bash tools/demo/run_demo.sh build/dist "$@"
