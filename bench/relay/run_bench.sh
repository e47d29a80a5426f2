#!/usr/bin/env bash
# Runs the load generator against bexel-relay and the ws reference relay in one run, on loopback,
# and prints each scenario's figures and the ratios. Bounded: every scenario has a fixed count of
# connections and seconds. Usage: bench/relay/run_bench.sh [BUILD_DIR]   (default: build)
# Scale with IDLE_CONNECTIONS, LATENCY_CONNECTIONS, THROUGHPUT_RATE (or a list in
# THROUGHPUT_SWEEP), SECONDS_PER_RUN.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
relay="$build/dist/bexel-relay"
load="$build/bench/relay/relay_load"
idle=${IDLE_CONNECTIONS:-19000}          # this machine caps a process at 20000 descriptors
latency_conns=${LATENCY_CONNECTIONS:-10000}
throughput_rate=${THROUGHPUT_RATE:-20000}
seconds=${SECONDS_PER_RUN:-10}
[ -x "$relay" ] && [ -x "$load" ] || { echo "build bexel-relay and relay_load first" >&2; exit 2; }

if [ ! -d "$here/node_modules/ws" ]; then
  npm install --prefix "$here" --no-audit --no-fund --silent >/dev/null
fi

work=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
bash "$root/tests/support/make_test_certs.sh" "$work"
ulimit -n "$(ulimit -Hn)"

start_relay() {  # NAME -> sets pid and port
  : >"$work/out"
  if [ "$1" = bexel ]; then
    "$relay" --listen 127.0.0.1:0 --cert "$work/server.pem" --key "$work/server-key.pem" --quiet \
      --max-per-address 0 --max-connections 30000 --beat-rate 1000 --beat-burst 1000 \
      >"$work/out" 2>"$work/err" &
  else
    node "$here/reference-relay.js" 0 "$work/server.pem" "$work/server-key.pem" >"$work/out" 2>"$work/err" &
  fi
  pid=$!
  for _ in $(seq 100); do grep -q listening "$work/out" && break; sleep 0.1; done
  port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/out")
  [ -n "$port" ] || { cat "$work/err" >&2; exit 1; }
}

stop_relay() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; }

run() {  # SCENARIO NAME load-generator-flags...
  local scenario=$1 name=$2; shift 2
  start_relay "$name"
  "$load" --port "$port" --ca "$work/ca.pem" --pid "$pid" --label "$scenario/$name" "$@" | tee -a "$work/results"
  stop_relay
}

for name in bexel ws; do
  run idle "$name" --connections "$idle" --group-size 4 --rate 100 --seconds 2 --in-flight 100
  run latency "$name" --connections "$latency_conns" --group-size 4 --rate 1000 --seconds "$seconds"
  for rate in ${THROUGHPUT_SWEEP:-$throughput_rate}; do
    run "throughput$rate" "$name" --connections 1000 --group-size 4 --rate "$rate" --seconds "$seconds"
  done
done

echo
echo "ratios bexel-relay / ws reference:"
awk '/^RESULT/ {
  split($2, a, "/"); key = a[1]; who = a[2];
  for (i = 3; i <= NF; i++) { split($i, kv, "="); v[key, who, kv[1]] = kv[2] }
  keys[key] = 1
} END {
  for (k in keys) printf "  %-10s held %s vs %s | delivered/s %.2fx | p99 %s ms vs %s ms | memory per connection %s B vs %s B\n",
    k, v[k,"bexel","held"], v[k,"ws","held"],
    (v[k,"ws","delivered_per_s"] > 0 ? v[k,"bexel","delivered_per_s"] / v[k,"ws","delivered_per_s"] : 0),
    v[k,"bexel","p99_ms"], v[k,"ws","p99_ms"], v[k,"bexel","bytes_per_conn"], v[k,"ws","bytes_per_conn"]
}' "$work/results"
