#!/usr/bin/env bash
# Cost of the real bexel program on a private Xvfb display with a compositor: CPU and resident
# memory over SPAN seconds in three still-standing states (idle pulse, calm, paused) and with
# bursts playing back to back (a beat every 1.25 s from the group, so two bursts are always live).
#
# Usage: measure_rest.sh [--span SECONDS] [--rounds N] [--states "idle calm paused bursts"]
#                        [BASE_DIST] [DIST]
#   One dist folder (default build/dist): its figures. Two: both run side by side in every round,
#   each state at the same time on the same display, and the second's figures are also given as
#   ratios to the first's (second / first), as the median over the rounds with their spread.
# Goals: idle pulse under 0.5 % of one core, calm and paused under 0.1 %, bursts under 4 %,
# memory under 30 MiB.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)

span=20 rounds=1 states="idle calm paused bursts"
dists=()
while (($#)); do
    case $1 in
        --span) span=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --states) states=$2; shift 2 ;;
        -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *[!0-9]* | '') dists+=("$(cd "$1" && pwd)"); shift ;;
        *) span=$1; shift ;; # the older form: measure_rest.sh DIST SECONDS
    esac
done
((${#dists[@]})) || dists=("$ROOT/build/dist")
((${#dists[@]} <= 2)) || { echo "at most two dist folders" >&2; exit 2; }
for d in "${dists[@]}"; do
    [[ -x $d/bexel ]] || { echo "no $d/bexel: build first" >&2; exit 1; }
done
# The relay and the beat sender come from the last folder: the same for both sides.
# shellcheck disable=SC2034  # read by session.sh
DIST=${dists[-1]}

WORK=$(mktemp -d)
# shellcheck source=../../tools/demo/session.sh
source "$ROOT/tools/demo/session.sh"
trap 'session_cleanup; rm -rf "$WORK"' EXIT
session_start_xvfb
LOCAL_ENDPOINT="wss://127.0.0.1:9/v1/ws"
CA_FILE=${CA_FILE:-}  # set by the relay when the bursts state starts one

# CPU time of all the process's threads in nanoseconds (finer than the clock ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d", sum }'; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# The group's beats: a relay, a group and a member that sends a beat every 1.25 s while the
# file $WORK/beating exists.
if [[ " $states " == *" bursts "* ]]; then
    session_start_relay
    session_new_group
    GROUP_ENDPOINT=$ENDPOINT
    session_wait_for_group 10 0
    (
        next=$(date +%s%N)
        while :; do
            [[ -e $WORK/beating ]] && echo beat >&"$OBSERVER_FD"
            next=$((next + 1250000000))
            now=$(date +%s%N)
            ((next > now)) && sleep "$(awk -v d=$((next - now)) 'BEGIN { printf "%.3f", d / 1e9 }')"
        done
    ) &
    session_pids+=($!)
fi

# Takes ended processes off the session's list, which ends the rest at exit.
forget_pids() {
    local keep=() pid gone
    for pid in "${session_pids[@]}"; do
        for gone in "$@"; do [[ $pid == "$gone" ]] && continue 2; done
        keep+=("$pid")
    done
    session_pids=("${keep[@]}")
}

# Whether the observer's latest word on the group counts $1 others present.
group_has() { grep '"peers"' "$WORK/observer.out" | tail -n 1 | grep -q "\"peers\":$1[,}]"; }

results=$WORK/results
for ((round = 1; round <= rounds; round++)); do
    for state in $states; do
        group="" extra='"bexel.p.reducedMotion": false, "bexel.p.paused": false'
        ENDPOINT=$LOCAL_ENDPOINT
        case $state in
            calm) extra='"bexel.p.reducedMotion": true, "bexel.p.paused": false' ;;
            paused) extra='"bexel.p.reducedMotion": false, "bexel.p.paused": true' ;;
            bursts) group=$GROUP ENDPOINT=$GROUP_ENDPOINT ;;
        esac
        pids=()
        for side in "${!dists[@]}"; do
            name="$state-$round-$side"
            session_profile "$name" "$group" $((20 + 660 * side)) 200 "$extra"
            DIST=${dists[side]} session_start_bexel "$name"
            pids+=("$BEXEL_PID")
        done
        if [[ $state == bursts ]]; then
            session_wait 20 group_has "${#dists[@]}" || { echo "the copies did not join" >&2; exit 1; }
            touch "$WORK/beating"
        fi
        sleep 3 # start-up, first paint and the first bursts settle
        before=() && for pid in "${pids[@]}"; do before+=("$(cpu_ns "$pid")"); done
        start_ns=$(date +%s%N)
        sleep "$span"
        after=() && for pid in "${pids[@]}"; do after+=("$(cpu_ns "$pid")"); done
        end_ns=$(date +%s%N)
        for side in "${!pids[@]}"; do
            awk -v s="$state" -v r="$round" -v side="$side" -v cpu=$((after[side] - before[side])) \
                -v wall=$((end_ns - start_ns)) -v rss="$(rss_kib "${pids[side]}")" \
                'BEGIN { printf "%s %d %d %.4f %.2f\n", s, r, side, 100 * cpu / wall, rss / 1024 }' >>"$results"
        done
        rm -f "$WORK/beating"
        desktop_end "${pids[@]}"
        forget_pids "${pids[@]}"
        if [[ $state == bursts ]]; then
            session_wait 20 group_has 0 || true
        fi
    done
done

echo "$rounds round(s) of $span s; state, round, side, cpu %, MiB:"
sed 's/^/  /' "$results"
# Per state: the median over the rounds of each side's figures, and of the rounds' ratios with
# their lowest and highest.
awk -v sides="${#dists[@]}" -v order="$states" '
    function median(list, n,    i, j, t, a) {
        split(list, a, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    function spread(list, n,    i, a, lo, hi) {
        split(list, a, " ")
        lo = hi = a[1]
        for (i = 2; i <= n; i++) { if (a[i] < lo) lo = a[i]; if (a[i] > hi) hi = a[i] }
        return sprintf("%.2f-%.2f", lo, hi)
    }
    { cpu[$1, $2, $3] = $4; rss[$1, $2, $3] = $5; if ($2 > rounds) rounds = $2 }
    END {
        n = split(order, st, " ")
        if (sides == 1) {
            printf "%-8s %10s %10s\n", "state", "cpu %", "rss MiB"
            for (i = 1; i <= n; i++) {
                c = m = ""
                for (r = 1; r <= rounds; r++) { c = c " " cpu[st[i], r, 0]; m = m " " rss[st[i], r, 0] }
                printf "%-8s %10.3f %10.1f\n", st[i], median(c, rounds), median(m, rounds)
            }
            exit
        }
        printf "%-8s %9s %9s %7s %11s %9s %9s %7s %11s\n", "state", "cpu% base", "cpu% new", "ratio", "spread", \
            "MiB base", "MiB new", "ratio", "spread"
        for (i = 1; i <= n; i++) {
            ca = cb = cr = ma = mb = mr = ""; nr = 0
            for (r = 1; r <= rounds; r++) {
                a = cpu[st[i], r, 0]; b = cpu[st[i], r, 1]
                ca = ca " " a; cb = cb " " b; if (a > 0) { cr = cr " " b / a; nr++ }
                a = rss[st[i], r, 0]; b = rss[st[i], r, 1]
                ma = ma " " a; mb = mb " " b; mr = mr " " b / a
            }
            printf "%-8s %9.3f %9.3f %7s %11s %9.1f %9.1f %7.2f %11s\n", st[i], median(ca, rounds), median(cb, rounds), \
                nr ? sprintf("%.2f", median(cr, nr)) : "-", nr ? spread(cr, nr) : "-", \
                median(ma, rounds), median(mb, rounds), median(mr, rounds), spread(mr, rounds)
        }
    }' "$results"
