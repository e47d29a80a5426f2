#!/usr/bin/env bash
# Cross-builds the Windows program (bexel.exe and data\app.dll with the DLLs they need) against the
# Windows SDK, which is taken ready-built from the shared folder when one matches
# (scripts/windows-sdk-prebuilt.sh) or else built by scripts/windows-sdk.sh when its cache is
# missing, and makes its two packages. Prints the paths of both on the last two lines.
#
#   bash scripts/build-windows.sh          into build-windows/ (BEXEL_WINDOWS_BUILD=DIR for another)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh >&2
bash scripts/windows-sdk-prebuilt.sh
sdk=$(bash scripts/windows-sdk.sh | tail -n 1)
build=${BEXEL_WINDOWS_BUILD:-build-windows}

# Debian's Boost headers, alone in a folder: the cross compiler must not see the rest of
# /usr/include.
mkdir -p "$build/boost-include"
ln -sfn /usr/include/boost "$build/boost-include/boost"

cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$sdk/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBEXEL_WERROR=ON \
    -DBEXEL_BOOST_INCLUDE_DIR="$PWD/$build/boost-include" >&2
cmake --build "$build" -j"$(nproc)" >&2

rm -rf "$build/packages"
(cd "$build" && cpack -B "$PWD/packages" >&2)
ls "$PWD/$build"/packages/Bexel-*-win64.zip "$PWD/$build"/packages/Bexel-*-win64-setup.exe
