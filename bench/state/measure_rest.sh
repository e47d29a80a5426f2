#!/usr/bin/env bash
# Cost at rest of the real bexel program: CPU over 20 s in three still-standing states (idle
# pulse, calm, paused) and resident memory, on a private Xvfb display with a compositor.
# Usage: measure_rest.sh [DIST] [SECONDS]   (DIST defaults to build/dist; SECONDS to 20)
# Goals: idle pulse under 1 % of one core, calm and paused under 0.1 %, memory under 60 MiB.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DIST=$(cd "${1:-$ROOT/build/dist}" && pwd)
span=${2:-20}
[[ -x $DIST/bexel ]] || { echo "no $DIST/bexel: build first" >&2; exit 1; }

WORK=$(mktemp -d)
# shellcheck source=../../tools/demo/session.sh
source "$ROOT/tools/demo/session.sh"
trap 'session_cleanup; rm -rf "$WORK"' EXIT
session_start_xvfb
# No group: the program stays local and the figures are its own.
export ENDPOINT="wss://127.0.0.1:9/v1/ws" CA_FILE=

# CPU time of all the process's threads in nanoseconds (finer than the clock ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d", sum }'; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

printf '%-8s %10s %10s %10s\n' state "cpu %" "cpu s" "rss MiB"
for state in idle calm paused; do
    case $state in
        idle) extra='"bexel.p.reducedMotion": false, "bexel.p.paused": false' ;;
        calm) extra='"bexel.p.reducedMotion": true, "bexel.p.paused": false' ;;
        paused) extra='"bexel.p.reducedMotion": false, "bexel.p.paused": true' ;;
    esac
    session_profile "$state" "" 400 200 "$extra"
    session_start_bexel "$state"
    pid=$BEXEL_PID
    sleep 3  # start-up and first paint settle
    before=$(cpu_ns "$pid")
    start_ns=$(date +%s%N)
    sleep "$span"
    after=$(cpu_ns "$pid")
    end_ns=$(date +%s%N)
    rss=$(rss_kib "$pid")
    awk -v s="$state" -v cpu=$((after - before)) -v wall=$((end_ns - start_ns)) -v rss="$rss" \
        'BEGIN { printf "%-8s %10.3f %10.3f %10.1f\n", s, 100 * cpu / wall, cpu / 1e9, rss / 1024 }'
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
