#!/usr/bin/env bash
# Builds the release preset and from it the two Debian packages, bexel and bexel-relay, into
# build-release/packages/, and prints their paths.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Packages need neither the tests nor the benchmarks.
cmake --preset release -DBEXEL_TESTS=OFF -DBEXEL_BENCH=OFF >/dev/null
cmake --build --preset release -j"$(nproc)"
out=build-release/packages
rm -rf "$out"
cpack --config build-release/CPackConfig.cmake -B "$out" >&2
realpath "$out"/*.deb
