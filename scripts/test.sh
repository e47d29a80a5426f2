#!/usr/bin/env bash
# Builds everything and runs every test through ctest: the Windows host code cross-built and run
# under Wine first, then the native suite. BEXEL_TEST_PRESET=asan runs the native suite with the
# sanitizers (tsan: the relay's tests under ThreadSanitizer); BEXEL_SKIP_WIN32=1 leaves the Windows
# part out. A sanitizer report from any program a test starts fails the run too.
set -uo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
preset=${BEXEL_TEST_PRESET:-dev}
status=0
if [ "${BEXEL_SKIP_WIN32:-0}" != 1 ]; then
  bash scripts/test-win32.sh || status=$?
fi
bash scripts/build.sh "$preset" || exit 1
# The sanitizer presets send every report here (CMakePresets.json).
reports=build-$preset/sanitizer-reports
rm -f "$reports"/*
ctest --preset "$preset" -j"$(nproc)" "$@" || status=$?
for report in "$reports"/*; do
  echo "FAIL: sanitizer report $report" >&2
  cat "$report"
  status=1
done
exit "$status"
