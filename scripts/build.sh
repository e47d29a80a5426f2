#!/usr/bin/env bash
# Installs what is missing, then configures and builds a preset (default: dev) into build*/.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
bash scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
