#!/usr/bin/env bash
# Builds one of the relay's fuzzers with clang and runs it for a bounded time (default 60 s).
# Usage: relay/fuzz/run_fuzz.sh [SECONDS] [messages|frames|proxy_header]. Not part of CI. Findings
# land in the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
name=${2:-messages}
target=relay_fuzz_$name
build=build-relay-fuzz
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "$target" -j"$(nproc)"
corpus="$build/$target-corpus"
mkdir -p "$corpus" "$build/$target-findings"
[ -d "relay/fuzz/corpus/$name" ] && cp -n "relay/fuzz/corpus/$name"/* "$corpus"/
"$build/relay/fuzz/$target" "$corpus" -max_total_time="$seconds" -max_len=8192 \
  -artifact_prefix="$build/$target-findings/" -print_final_stats=1
