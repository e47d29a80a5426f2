#!/usr/bin/env bash
# Builds the relay's message fuzzer with clang and runs it for a bounded time (default 60 s).
# Usage: relay/fuzz/run_fuzz.sh [SECONDS]. Not part of CI. Findings land in the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
build=build-relay-fuzz
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target relay_fuzz_messages -j"$(nproc)"
corpus="$build/relay-fuzz-corpus"
mkdir -p "$corpus" "$build/relay-fuzz-findings"
cp -n relay/fuzz/corpus/* "$corpus"/
"$build/relay/fuzz/relay_fuzz_messages" "$corpus" -max_total_time="$seconds" -max_len=8192 \
  -artifact_prefix="$build/relay-fuzz-findings/" -print_final_stats=1
