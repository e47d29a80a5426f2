#!/usr/bin/env bash
# Cross-builds the Qt-free Windows host code with mingw-w64 into build-win32/ and runs its tests
# under Wine on a virtual display, in a throw-away Wine prefix. Bounded in time throughout.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build=${BEXEL_WIN32_BUILD:-build-win32}
cmake -S . -B "$build" -DBEXEL_WIN32_HOST_ONLY=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBEXEL_WERROR=ON
cmake --build "$build" -j"$(nproc)"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/bexel-wine.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them, and they would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
}
trap cleanup EXIT

# One virtual display for the whole run: creating the prefix, then the tests (which move the
# cursor and make real windows). The first Wine start builds the prefix; do it once, up front.
timeout 900 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
    set -euo pipefail
    timeout 300 wineboot --init >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
    timeout 60 wineserver -w || true
    ctest --test-dir "$1" --output-on-failure --timeout 300
' bash "$build"
