#!/usr/bin/env bash
# The main job: builds, then runs the best runnable thing there is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh dev
echo "Built into build/dist/:"
ls build/dist 2>/dev/null || true
