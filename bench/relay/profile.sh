#!/usr/bin/env bash
# Profiles one relay under the throughput load with perf (linux-perf): samples the relay's CPU
# (cpu-clock, so it works without hardware counters) during the steady part of the run and prints
# the top of the report, flat and by caller.
# Usage: bench/relay/profile.sh [BUILD_DIR] [bexel|ws]   (default: build bexel)
# Scale with CONNECTIONS (1000), RATE (beats/s, 6000), SECONDS_PER_RUN (10), TOP (lines, 40),
# BEXEL_RELAY (another relay binary), BEXEL_RELAY_FLAGS (extra flags for it), PERF_DATA (a path
# to keep the samples at, for perf report).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
who=${2:-bexel}
relay=${BEXEL_RELAY:-$build/dist/bexel-relay}
load="$build/bench/relay/relay_load"
connections=${CONNECTIONS:-1000}
rate=${RATE:-6000}
seconds=${SECONDS_PER_RUN:-10}
top=${TOP:-40}
command -v perf >/dev/null || { echo "perf is missing (Debian: linux-perf)" >&2; exit 2; }

work=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
bash "$root/tests/support/make_test_certs.sh" "$work"
ulimit -n "$(ulimit -Hn)"

if [ "$who" = bexel ]; then
  # shellcheck disable=SC2086
  "$relay" --listen 127.0.0.1:0 --cert "$work/server.pem" --key "$work/server-key.pem" --quiet \
    --max-per-address 0 --max-connections 30000 --beat-rate 1000 --beat-burst 1000 --message-rate 1000 \
      --message-burst 1000 --max-pending 30000 --max-pending-per-address 30000 --connect-rate 1e6 \
      --connect-burst 1e6 --group-beat-rate 1e6 --group-beat-burst 1e6 --address-delivery-rate 1e6 \
      --address-delivery-burst 1e6 --metrics-listen off \
    ${BEXEL_RELAY_FLAGS:-} >"$work/out" 2>"$work/err" &
else
  [ -d "$here/node_modules/ws" ] || npm install --prefix "$here" --no-audit --no-fund --silent >/dev/null
  node --perf-basic-prof "$here/reference-relay.js" 0 "$work/server.pem" "$work/server-key.pem" \
    >"$work/out" 2>"$work/err" &
fi
pid=$!
for _ in $(seq 100); do grep -q listening "$work/out" && break; sleep 0.1; done
port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/out")
[ -n "$port" ] || { cat "$work/err" >&2; exit 1; }

"$load" --port "$port" --ca "$work/ca.pem" --pid "$pid" --label "profile/$who" \
  --connections "$connections" --group-size 4 --rate "$rate" --seconds "$seconds" \
  >"$work/load" 2>"$work/load-err" &
load_pid=$!
# Sample the middle half of the beat phase only: no set-up, no warm-up, no drain.
until grep -q "beat phase started" "$work/load-err"; do
  kill -0 "$load_pid" 2>/dev/null || { cat "$work/load-err" >&2; exit 1; }
  sleep 0.1
done
sleep "$(awk -v s="$seconds" 'BEGIN { print s / 4 }')"
perf record -q -e cpu-clock -F 2000 -g -p "$pid" -o "$work/perf.data" -- \
  sleep "$(awk -v s="$seconds" 'BEGIN { print s / 2 }')" 2>/dev/null
wait "$load_pid"
cat "$work/load"
[ -n "${PERF_DATA:-}" ] && cp "$work/perf.data" "$PERF_DATA"
trim() { grep -v '^#' | grep -v '^$' | sed -e 's/[[:space:]-]*$//' | cut -c1-160; }
echo "== by shared object =="
perf report -i "$work/perf.data" --stdio --no-children --sort dso -g none 2>/dev/null | trim | head -n 12
echo "== flat (self time by symbol) =="
perf report -i "$work/perf.data" --stdio --no-children --sort dso,symbol -g none 2>/dev/null |
  trim | head -n "$top"
