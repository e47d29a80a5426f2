#!/usr/bin/env bash
# Builds everything and runs every test through ctest. BEXEL_TEST_PRESET=asan runs the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${BEXEL_TEST_PRESET:-dev}
bash scripts/build.sh "$preset"
ctest --preset "$preset" -j"$(nproc)" "$@"
