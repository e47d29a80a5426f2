#!/usr/bin/env bash
# Runs the load generator against bexel-relay and the ws reference relay in one run, on loopback,
# and prints each scenario's figures and the ratios. Each scenario runs bexel-relay and then the
# reference back to back, so both see the same machine. The cluster scenario runs one bexel-relay
# and then two nodes joined through a redis-server, every group spread over both, under the same
# load. Bounded: every scenario has a fixed count of connections and seconds.
# Usage: bench/relay/run_bench.sh [BUILD_DIR]   (default: build)
# Scale with IDLE_CONNECTIONS, LATENCY_CONNECTIONS, THROUGHPUT_RATE (or a list in
# THROUGHPUT_SWEEP), CLUSTER_CONNECTIONS, SECONDS_PER_RUN, REPEATS (pairs per scenario), SCENARIOS
# (a subset of "idle latency throughput cluster"), BEXEL_RELAY_FLAGS (extra flags for bexel-relay).
# BEFORE_RELAY names a second bexel-relay (another build, such as main's) measured in the same
# pairs, the two taking turns at going first; its ratios to this one are printed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
relay=${BEXEL_RELAY:-$build/dist/bexel-relay}
load="$build/bench/relay/relay_load"
idle=${IDLE_CONNECTIONS:-19000}          # this machine caps a process at 20000 descriptors
latency_conns=${LATENCY_CONNECTIONS:-10000}
throughput_rate=${THROUGHPUT_RATE:-6000}  # 18,000 deliveries/s in groups of 4
cluster_conns=${CLUSTER_CONNECTIONS:-10000}
seconds=${SECONDS_PER_RUN:-10}
repeats=${REPEATS:-1}
scenarios=${SCENARIOS:-idle latency throughput cluster}
before=${BEFORE_RELAY:-}
[ -x "$relay" ] && [ -x "$load" ] || { echo "build bexel-relay and relay_load first" >&2; exit 2; }
[ -z "$before" ] || [ -x "$before" ] || { echo "BEFORE_RELAY is not a program: $before" >&2; exit 2; }

if [ ! -d "$here/node_modules/ws" ]; then
  npm install --prefix "$here" --no-audit --no-fund --silent >/dev/null
fi

work=$(mktemp -d)
pid=
cleanup() {
  # shellcheck disable=SC2086
  [ -n "$pid${cluster_pids:-}" ] && kill $pid ${cluster_pids:-} 2>/dev/null
  wait 2>/dev/null; rm -rf "$work"
}
trap cleanup EXIT
bash "$root/tests/support/make_test_certs.sh" "$work"
ulimit -n "$(ulimit -Hn)"

wait_for_port() {  # OUT_FILE ERR_FILE -> sets port
  for _ in $(seq 100); do grep -q listening "$1" && break; sleep 0.1; done
  port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$1")
  [ -n "$port" ] || { cat "$2" >&2; exit 1; }
}

bexel_relay() {  # OUT_FILE ERR_FILE extra-flags...: starts one ($program, else $relay) in the background
  local out=$1 err=$2; shift 2
  # shellcheck disable=SC2086
  "${program:-$relay}" --listen 127.0.0.1:0 --cert "$work/server.pem" --key "$work/server-key.pem" --quiet \
    --max-per-address 0 --max-connections 30000 --beat-rate 1000 --beat-burst 1000 --message-rate 1000 \
    --message-burst 1000 --max-pending 30000 --max-pending-per-address 30000 --connect-rate 1e6 \
    --connect-burst 1e6 --group-beat-rate 1e6 --group-beat-burst 1e6 --address-delivery-rate 1e6 \
    --address-delivery-burst 1e6 --metrics-listen off \
    ${BEXEL_RELAY_FLAGS:-} "$@" >"$out" 2>"$err" &
}

start_relay() {  # NAME -> sets pid and port
  : >"$work/out"
  if [ "$1" = bexel ]; then
    bexel_relay "$work/out" "$work/err"
  elif [ "$1" = before ]; then
    program=$before bexel_relay "$work/out" "$work/err"
  else
    node "$here/reference-relay.js" 0 "$work/server.pem" "$work/server-key.pem" >"$work/out" 2>"$work/err" &
  fi
  pid=$!
  wait_for_port "$work/out" "$work/err"
}

stop_relay() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; }

run() {  # SCENARIO NAME load-generator-flags...
  local scenario=$1 name=$2; shift 2
  start_relay "$name"
  echo "# loadavg before $scenario/$name: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$load" --port "$port" --ca "$work/ca.pem" --pid "$pid" --label "$scenario/$name" "$@" 2>/dev/null | tee -a "$work/results"
  stop_relay
}

# The cluster: a redis-server of its own (unix socket, no persistence) and two nodes; the load
# generator alternates each group's devices between the nodes. One node alone first, for the
# figures to set them against.
cluster() {
  run cluster-one-node bexel --connections "$cluster_conns" --group-size 4 --rate 1000 --seconds "$seconds"
  redis-server --port 0 --unixsocket "$work/redis.sock" --unixsocketperm 700 --dir "$work" \
    --save "" --appendonly no --loglevel warning >/dev/null &
  cluster_pids=$!
  local redis_pid=$! ports=() node_pids=()
  for _ in $(seq 100); do [ -S "$work/redis.sock" ] && break; sleep 0.1; done
  for n in a b; do
    : >"$work/out-$n"
    bexel_relay "$work/out-$n" "$work/err-$n" --redis "unix:$work/redis.sock"
    node_pids+=($!)
    cluster_pids="$cluster_pids $!"
    wait_for_port "$work/out-$n" "$work/err-$n"
    ports+=("$port")
  done
  echo "# loadavg before cluster/bexel: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$load" --port "${ports[0]},${ports[1]}" --ca "$work/ca.pem" --label "cluster/bexel" \
    --connections "$cluster_conns" --group-size 4 --rate 1000 --seconds "$seconds" \
    --watch "redis=$redis_pid" --watch "node_a=${node_pids[0]}" --watch "node_b=${node_pids[1]}" \
    2>/dev/null | tee -a "$work/results"
  # shellcheck disable=SC2086
  kill $cluster_pids; wait $cluster_pids 2>/dev/null || true; cluster_pids=
}

pair() {  # SCENARIO load-generator-flags...
  local scenario=$1; shift
  for i in $(seq "$repeats"); do
    if [ -n "$before" ] && [ $((i % 2)) = 1 ]; then run "$scenario" before "$@"; fi
    run "$scenario" bexel "$@"
    if [ -n "$before" ] && [ $((i % 2)) = 0 ]; then run "$scenario" before "$@"; fi
    run "$scenario" ws "$@"
  done
}

for scenario in $scenarios; do
  case $scenario in
    idle) pair idle --connections "$idle" --group-size 4 --rate 100 --seconds 2 --in-flight 100 ;;
    latency) pair latency --connections "$latency_conns" --group-size 4 --rate 1000 --seconds "$seconds" ;;
    throughput)
      for rate in ${THROUGHPUT_SWEEP:-$throughput_rate}; do
        pair "throughput$rate" --connections 1000 --group-size 4 --rate "$rate" --seconds "$seconds"
      done ;;
    cluster) cluster ;;
  esac
done

# The results by scenario (key) and relay (who), pair n: v[key, who, n, field]; with median and
# ratio, for the two comparisons below.
results_awk='/^RESULT/ && !/^RESULT cluster/ {
  split($2, a, "/"); key = a[1]; who = a[2];
  n = ++count[key, who];
  for (i = 3; i <= NF; i++) { split($i, kv, "="); v[key, who, n, kv[1]] = kv[2] }
  if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
}
function median(list, m,   i, j, t) {
  for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
  return m % 2 ? list[(m + 1) / 2] : (list[m / 2] + list[m / 2 + 1]) / 2
}
function ratio(x, y) { return y > 0 ? x / y : 0 }'

# Ratios per pair (bexel-relay run n against reference run n), then the median over the pairs.
echo
echo "bexel-relay / ws reference, per pair and median (CPU per delivery and memory: lower is leaner):"
awk "$results_awk"'
END {
  for (k = 1; k <= keys; k++) {
    key = order[k]; pairs = count[key, "bexel"] < count[key, "ws"] ? count[key, "bexel"] : count[key, "ws"];
    delete cpu; delete mem;
    for (n = 1; n <= pairs; n++) {
      b = key SUBSEP "bexel" SUBSEP n; w = key SUBSEP "ws" SUBSEP n;
      cpu[n] = ratio(v[b, "cpu_us_per_delivery"], v[w, "cpu_us_per_delivery"]);
      mem[n] = ratio(v[b, "bytes_per_conn"], v[w, "bytes_per_conn"]);
      printf "  %-16s held %s vs %s | delivered/s %s vs %s | p50 %s vs %s ms | p99 %s vs %s ms | CPU per delivery %s vs %s us (%.2fx) | memory per idle connection %s vs %s B (%.2fx)\n",
        key, v[b, "held"], v[w, "held"], v[b, "delivered_per_s"], v[w, "delivered_per_s"],
        v[b, "p50_ms"], v[w, "p50_ms"], v[b, "p99_ms"], v[w, "p99_ms"],
        v[b, "cpu_us_per_delivery"], v[w, "cpu_us_per_delivery"], cpu[n],
        v[b, "bytes_per_conn"], v[w, "bytes_per_conn"], mem[n]
    }
    if (pairs > 1) printf "  %-16s median over %d pairs: CPU per delivery %.2fx, memory per idle connection %.2fx\n", key, pairs, median(cpu, pairs), median(mem, pairs)
  }
}' "$work/results"
if [ -n "$before" ]; then
  echo
  echo "bexel-relay / BEFORE_RELAY ($before), per pair and median (lower is better):"
  awk "$results_awk"'
  END {
    for (k = 1; k <= keys; k++) {
      key = order[k]; pairs = count[key, "bexel"] < count[key, "before"] ? count[key, "bexel"] : count[key, "before"];
      delete cpu; delete p99;
      for (n = 1; n <= pairs; n++) {
        b = key SUBSEP "bexel" SUBSEP n; o = key SUBSEP "before" SUBSEP n;
        cpu[n] = ratio(v[b, "cpu_us_per_delivery"], v[o, "cpu_us_per_delivery"]);
        p99[n] = ratio(v[b, "p99_ms"], v[o, "p99_ms"]);
        printf "  %-16s delivered/s %s vs %s | p50 %s vs %s ms | p99 %s vs %s ms (%.2fx) | CPU per delivery %s vs %s us (%.2fx)\n",
          key, v[b, "delivered_per_s"], v[o, "delivered_per_s"], v[b, "p50_ms"], v[o, "p50_ms"],
          v[b, "p99_ms"], v[o, "p99_ms"], p99[n], v[b, "cpu_us_per_delivery"], v[o, "cpu_us_per_delivery"], cpu[n]
      }
      if (pairs > 1) printf "  %-16s median over %d pairs: CPU per delivery %.2fx, p99 %.2fx\n", key, pairs, median(cpu, pairs), median(p99, pairs)
    }
  }' "$work/results"
fi
awk '/^RESULT cluster\// {
  for (i = 3; i <= NF; i++) { split($i, kv, "="); c[kv[1]] = kv[2] }
}
/^RESULT cluster-one-node\/bexel/ {
  for (i = 3; i <= NF; i++) { split($i, kv, "="); s[kv[1]] = kv[2] }
}
END {
  if ("cross_p99_ms" in c)
    printf "cluster: across nodes p50 %s ms p99 %s ms | one node p50 %s ms p99 %s ms | redis %s %% of a core\n",
      c["cross_p50_ms"], c["cross_p99_ms"], s["p50_ms"], s["p99_ms"], c["redis_cpu_pct"]
}' "$work/results"
