#!/usr/bin/env bash
# Ordinary users against a flooding address, on loopback: 1,000 connections in groups of 4 from
# 20 addresses (127.0.1.1 to 127.0.1.20) send 1,000 beats/s in total, first alone and then while
# 256 connections from 127.0.0.2, each alone in a group it made up, send as fast as the relay
# takes them and open again whenever the relay ends one. Every relay runs with its default
# limits, which is what protects ordinary users.
# Given BEFORE_RELAY (another build of bexel-relay), it runs both relays in one run and prints the
# ratios. Bounded: fixed counts and seconds.
# Usage: bench/relay/flood.sh [BUILD_DIR]   (default: build)
# Scale with SECONDS_PER_RUN (default 10) and FLOOD_RATE (beats/s over the 256 connections).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
after=${BEXEL_RELAY:-$build/dist/bexel-relay}
before=${BEFORE_RELAY:-}
load="$build/bench/relay/relay_load"
seconds=${SECONDS_PER_RUN:-10}
flood_rate=${FLOOD_RATE:-25600}
if [ ! -x "$after" ] || [ ! -x "$load" ]; then echo "build bexel-relay and relay_load first" >&2; exit 2; fi

work=$(mktemp -d)
pids=()
cleanup() {
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null; rm -rf "$work"
}
trap cleanup EXIT
bash "$root/tests/support/make_test_certs.sh" "$work"
ulimit -n "$(ulimit -Hn)"

start_relay() {  # BINARY -> sets pid and port; default limits, operators' port off the way
  local extra=()
  "$1" --help 2>&1 | grep -q -- --metrics-listen && extra=(--metrics-listen 127.0.0.1:0)
  : >"$work/out"
  "$1" --listen 127.0.0.1:0 --cert "$work/server.pem" --key "$work/server-key.pem" --quiet \
    "${extra[@]}" >"$work/out" 2>"$work/err" &
  pid=$!
  pids=("$pid")
  for _ in $(seq 100); do grep -q listening "$work/out" && break; sleep 0.1; done
  port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/out")
  [ -n "$port" ] || { cat "$work/err" >&2; exit 1; }
}

ordinary() {  # LABEL
  echo "# loadavg before $1: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$load" --port "$port" --ca "$work/ca.pem" --pid "$pid" --label "$1" --bind 127.0.1.1 \
    --addresses 20 --connections 1000 --group-size 4 --rate 1000 --seconds "$seconds" \
    2>/dev/null | tee -a "$work/results"
}

measure() {  # NAME BINARY
  start_relay "$2"
  ordinary "alone/$1"
  kill "$pid"; wait "$pid" 2>/dev/null || true

  start_relay "$2"
  # The flood outlasts the ordinary run: its set-up, 2 s idle, the beats and a second to drain.
  "$load" --port "$port" --ca "$work/ca.pem" --label "flooder/$1" --bind 127.0.0.2 \
    --connections 256 --group-size 1 --rate "$flood_rate" --seconds $((seconds + 15)) \
    --idle-seconds 0 --warmup-seconds 0 --reconnect 1 >"$work/flood.out" 2>"$work/flood.err" &
  local flooder=$!
  pids+=("$flooder")
  for _ in $(seq 600); do grep -q 'beating for' "$work/flood.err" && break; sleep 0.1; done
  ordinary "flooded/$1"
  wait "$flooder" || true
  grep -v '^RESULT' "$work/flood.out"
  grep "stopping\|open files" "$work/err" || true
  kill "$pid"; wait "$pid" 2>/dev/null || true
  pids=()
}

[ -z "$before" ] || measure before "$before"
measure after "$after"

# The relay CPU spent on the flood is its CPU with the flood less its CPU without.
echo
awk '/^RESULT/ {
  split($2, label, "/"); run = label[1]; who = label[2];
  for (i = 3; i <= NF; i++) { split($i, kv, "="); v[run, who, kv[1]] = kv[2] }
  if (!(who in seen)) { seen[who] = 1; order[++n] = who }
}
END {
  for (k = 1; k <= n; k++) {
    w = order[k];
    flood[w] = v["flooded", w, "relay_cpu_pct"] - v["alone", w, "relay_cpu_pct"];
    printf "%-6s alone: p99 %s ms, %s deliveries/s, relay CPU %s %% | flooded: p99 %s ms, %s deliveries/s, relay CPU %s %% | CPU on the flood %.1f %% of a core\n",
      w, v["alone", w, "p99_ms"], v["alone", w, "delivered_per_s"], v["alone", w, "relay_cpu_pct"],
      v["flooded", w, "p99_ms"], v["flooded", w, "delivered_per_s"], v["flooded", w, "relay_cpu_pct"], flood[w]
  }
  if (("before" in seen) && ("after" in seen)) {
    pb = v["flooded", "before", "p99_ms"]; pa = v["flooded", "after", "p99_ms"];
    printf "after / before while flooded: p99 %.2fx, ", (pb > 0 ? pa / pb : 0)
    if (flood["after"] > 0 && flood["before"] > 0) printf "CPU on the flood %.2fx\n", flood["after"] / flood["before"]
    else print "CPU on the flood: after within the noise of none"
  }
}' "$work/results"
