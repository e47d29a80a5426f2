#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target for a bounded time (default 60 s each).
# Not part of CI: run by hand after changing a decoder.  Usage: run_fuzzers.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
bash scripts/deps.sh
cmake --preset fuzz >/dev/null
targets=(wire_fuzz)
cmake --build --preset fuzz --target "${targets[@]}" -j"$(nproc)"
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"  # grows between runs; the checked-in seeds stay as they are
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -max_len=8192 "$corpus" \
    "tests/fuzz/corpus/$target"
done
