#!/usr/bin/env bash
# The unpacked bexel-relay, run the way its service runs it: no arguments, every setting from the
# shipped settings file with each commented example switched on (so every example is a valid
# value), only the address and the certificate pointed at 127.0.0.1 and a test certificate. The
# unpacked bexel-beat then joins a group on it, as an operator would check a relay.
# Usage: installed_relay_test.sh DIR MAKE_TEST_CERTS
set -uo pipefail
root=$1/root
make_certs=$2
# For desktop_wait and desktop_end; no display is started.
# shellcheck source=../support/desktop_session.sh
source "$(dirname "$0")/../support/desktop_session.sh"
work=$(mktemp -d)
pids=()
trap 'desktop_end "${pids[@]}"; rm -rf "$work"' EXIT

bash "$make_certs" "$work/certs"
settings=()
while IFS= read -r line; do
    settings+=("$line")
done < <(sed -nE 's/^#?(BEXEL_RELAY_[A-Z0-9_]+=.*)$/\1/p' "$root/etc/default/bexel-relay")
settings+=(BEXEL_RELAY_LISTEN=127.0.0.1:0 BEXEL_RELAY_METRICS_LISTEN=127.0.0.1:0
           "BEXEL_RELAY_CERT=$work/certs/server.pem" "BEXEL_RELAY_KEY=$work/certs/server-key.pem")
path=$(printf '%s\n' "${settings[@]}" | sed -n 's/^BEXEL_RELAY_PATH=//p' | tail -1)

env -i PATH=/usr/bin:/bin "${settings[@]}" "$root/usr/bin/bexel-relay" \
    >"$work/relay.out" 2>"$work/relay.err" &
pids+=("$!")
listening() { grep -q '^listening on 127\.0\.0\.1:' "$work/relay.out"; }
desktop_wait 10 listening || {
    echo "FAIL: the installed relay did not start with the shipped settings:" \
        "$(cat "$work/relay.err")" >&2
    exit 1
}
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/relay.out")

mkfifo "$work/beat.in"
"$root/usr/bin/bexel-beat" --endpoint "wss://127.0.0.1:$port${path:-/v1/ws}" \
    --group "$(cat /proc/sys/kernel/random/uuid)" --ca "$work/certs/ca.pem" \
    <"$work/beat.in" >"$work/beat.out" 2>"$work/beat.err" &
beat=$!
pids+=("$beat")
exec 3>"$work/beat.in"
joined() { grep -q '"joined":true' "$work/beat.out"; }
if ! desktop_wait 15 joined; then
    echo "FAIL: the installed bexel-beat did not join: $(cat "$work/beat.out" "$work/beat.err")" >&2
    exit 1
fi
exec 3>&-  # end of input: bexel-beat leaves and exits 0
wait "$beat"
code=$?
[[ $code == 0 ]] || { echo "FAIL: bexel-beat exited with $code" >&2; exit 1; }
