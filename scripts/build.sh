#!/usr/bin/env bash
# Installs what is missing, then configures and builds a preset (default: dev) into build*/: the
# whole tree, or only the targets named after the preset.
# Usage: build.sh [PRESET [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
shift || true
bash scripts/deps.sh
cmake --preset "$preset" >/dev/null
targets=()
(($#)) && targets=(--target "$@")
cmake --build --preset "$preset" -j"$(nproc)" "${targets[@]}"
