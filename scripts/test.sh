#!/usr/bin/env bash
# Builds everything and runs every test through ctest: the Windows host code cross-built and run
# under Wine first, then the native suite. BEXEL_TEST_PRESET=asan runs the native suite with the
# sanitizers; BEXEL_SKIP_WIN32=1 leaves the Windows part out.
set -uo pipefail
cd "$(dirname "$0")/.."
preset=${BEXEL_TEST_PRESET:-dev}
status=0
if [ "${BEXEL_SKIP_WIN32:-0}" != 1 ]; then
  bash scripts/test-win32.sh || status=$?
fi
bash scripts/build.sh "$preset" || exit 1
ctest --preset "$preset" -j"$(nproc)" "$@" || status=$?
exit "$status"
