#!/usr/bin/env bash
# The sanitizers and the fuzzers, each stage in its own build tree, timed:
#   asan  the native suite, GUI tests included, under the address and undefined-behaviour sanitizers
#   tsan  every test labelled relay (the relay's tests, its load with signals) under ThreadSanitizer,
#         on the Qt-free build
#   fuzz     every fuzz target for BEXEL_FUZZ_SECONDS (default 30) from its checked-in corpus
#   windows  the Windows program cross-built (its SDK first, when not cached) and packaged, then
#            installed from its setup and run under Wine against the Linux relay
# A sanitizer report from any program a test starts fails the stage too.
# Usage: check.sh [STAGE...]   (default: all four)
set -uo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.." || exit
jobs=$(nproc)

# A sanitized build's suite (test.sh fails it on any sanitizer report), without the Windows host
# code, which the fast suite covers.
sanitized_suite() {  # PRESET
    BEXEL_SKIP_WIN32=1 BEXEL_TEST_PRESET=$1 bash scripts/test.sh
}

fuzz() {
    bash scripts/deps.sh || return 1
    cmake --preset fuzz -DBEXEL_FUZZ_SECONDS="${BEXEL_FUZZ_SECONDS:-30}" >/dev/null || return 1
    cmake --build --preset fuzz -j"$jobs" || return 1
    local status=0
    ctest --preset fuzz -j"$jobs" || status=1
    echo "executions per target:"
    awk '/ Testing: / { name = $3 } /number_of_executed_units/ { print "  " name, $2 }' \
        build-fuzz/Testing/Temporary/LastTest.log
    ((status == 0)) || echo "FAIL: the reproducers are in build-fuzz/fuzz/TARGET/" >&2
    return "$status"
}

# The Windows program, from its setup, under Wine; the relay and the group member on the other end
# are the Linux build's, of the preset BEXEL_LINUX_PRESET (default dev), built as far as they need.
windows() {
    local preset=${BEXEL_LINUX_PRESET:-dev}
    local linux_build=build
    [[ $preset == dev ]] || linux_build=build-$preset
    bash scripts/build-windows.sh || return 1
    bash scripts/build.sh "$preset" bexel-relay bexel-beat >/dev/null || return 1
    timeout 1200 bash tests/windows/program_e2e.sh build-windows/packages build-windows/test-helpers \
        "$linux_build/dist" || return 1
    timeout 600 bash tests/windows/languages_e2e.sh build-windows/packages/Bexel-*-win64.zip
}

stages=("$@")
((${#stages[@]})) || stages=(asan tsan fuzz windows)
times=()
failed=()
for stage in "${stages[@]}"; do
    echo "== $stage"
    start=$SECONDS
    case $stage in
        asan) sanitized_suite asan ;;
        tsan) sanitized_suite tsan ;;
        fuzz) fuzz ;;
        windows) windows ;;
        *) echo "unknown stage $stage: asan, tsan, fuzz or windows" >&2 && false ;;
    esac || failed+=("$stage")
    times+=("$stage $((SECONDS - start)) s")
done
printf "== %s\n" "${times[@]}"
((${#failed[@]} == 0)) || { echo "FAILED: ${failed[*]}" >&2; exit 1; }
