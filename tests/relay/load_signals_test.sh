#!/usr/bin/env bash
# The real bexel-relay under a few seconds of load from relay_load over TLS on 127.0.0.1: the
# certificate is reloaded (SIGHUP) again and again while connections are set up and once while
# beats flow, then the relay is stopped (SIGTERM) with every connection open and beats flowing.
# It must keep every connection through the reloads, deliver, and exit 0 within its grace.
# Usage: load_signals_test.sh DIST_DIR RELAY_LOAD
set -euo pipefail
# shellcheck disable=SC2034  # read by session.sh
DIST=${1:?usage: load_signals_test.sh DIST_DIR RELAY_LOAD}
LOAD=${2:?usage: load_signals_test.sh DIST_DIR RELAY_LOAD}
connections=400

WORK=$(mktemp -d)
# shellcheck source=../../tools/demo/session.sh
source "$(dirname "$0")/../../tools/demo/session.sh"
trap 'session_cleanup; rm -rf "$WORK"' EXIT
fail() {
    echo "FAIL: $*"
    for log in "$WORK"/*.err; do echo "--- $log"; cat "$log"; done
    exit 1
}

# Every connection comes from 127.0.0.1, so the per-address limits are lifted.
session_start_relay --threads 2 --quiet --max-per-address 0 --max-pending-per-address "$connections" \
    --connect-rate 1e6 --connect-burst 1e6 --address-delivery-rate 1e6 --address-delivery-burst 1e6 ||
    fail "the relay did not start"
"$LOAD" --port "$RELAY_PORT" --ca "$CA_FILE" --pid "$RELAY_PID" --connections "$connections" \
    --group-size 4 --rate 400 --seconds 6 --idle-seconds 0.5 >"$WORK/load.out" 2>"$WORK/load.err" &
load_pid=$!
session_pids+=("$load_pid")

deadline=$((SECONDS + 120))
until grep -q 'beating for' "$WORK/load.err"; do
    ((SECONDS < deadline)) || fail "the connections were not set up in time"
    kill -HUP "$RELAY_PID"
    sleep 0.2
done
sleep 1
kill -HUP "$RELAY_PID"
sleep 1
kill -TERM "$RELAY_PID"
stopped_at=$SECONDS
# Ended: gone, or a zombie waiting for this script to collect its status.
relay_ended() { [[ ! -e /proc/$RELAY_PID/stat || $(cut -d' ' -f3 "/proc/$RELAY_PID/stat") == Z ]]; }
session_wait 15 relay_ended || fail "the relay did not stop within 15 s"
status=0
wait "$RELAY_PID" || status=$?
((status == 0)) || fail "the relay exited with $status"
echo "stopped in $((SECONDS - stopped_at)) s or less"

grep -q "stopping: closing $connections connections" "$WORK/relay.err" ||
    fail "the relay did not hold all $connections connections until the stop"
reloads=$(grep -c 'reloaded certificate and key' "$WORK/relay.err" || true)
((reloads >= 2)) || fail "only $reloads certificate reloads"
! grep -q 'reload failed' "$WORK/relay.err" || fail "a reload failed"

wait "$load_pid" || fail "relay_load failed"
cat "$WORK/load.out"
grep -q "joined $connections held" "$WORK/load.out" ||
    fail "not every connection joined while the certificate was being reloaded"
delivered=$(sed -n 's/.* delivered \([0-9]*\) of .*/\1/p' "$WORK/load.out")
((delivered > 0)) || fail "no beat was delivered"
echo "$reloads reloads, $delivered beats delivered before the stop"
