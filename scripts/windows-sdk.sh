#!/usr/bin/env bash
# Builds the Windows SDK that the cross build of bexel needs: Qt 6 (Core, Gui, Widgets, Network with
# Schannel, the Windows platform plugin and styles) and QCoro's Core, both from Debian's own
# sources, cross-compiled with Debian's mingw-w64. The result goes to a cache folder outside the
# checkout, keyed by the source versions and this script's own hash, and is reused when present.
# Prints the SDK's folder on the last line of standard output.
#
#   bash scripts/windows-sdk.sh            build when missing
#   BEXEL_WINDOWS_SDK_CACHE=DIR ...        cache root (default ~/.cache/bexel/windows-sdk)
set -euo pipefail
cd "$(dirname "$0")/.."

qt_version=6.4.2+dfsg-10         # bookworm: the same Qt as the host tools in /usr
qt_orig=qt6-base_6.4.2+dfsg.orig.tar.xz
qt_orig_sha256=4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e
qcoro_version=0.12.0-1+deb13u1   # trixie; bookworm's 0.8.0 has no Windows fixes
qcoro_orig=qcoro_0.12.0.orig.tar.gz
qcoro_orig_sha256=809afafab61593f994c005ca6e242300e1e3e7f4db8b5d41f8c642aab9450fbc

key="qt-6.4.2-qcoro-0.12.0-$(sha256sum "$0" | cut -c1-12)"
root=${BEXEL_WINDOWS_SDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/bexel/windows-sdk}
sdk=$root/$key
if [ -f "$sdk/.complete" ]; then
    echo "Windows SDK: reused $sdk" >&2
    echo "$sdk"
    exit 0
fi

bash scripts/deps.sh >&2
started=$SECONDS
work=$root/work-$key
rm -rf "$work" "$sdk"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# A private apt set-up: deb-src lines for the two releases, its own lists and cache, so the
# machine's own sources and lists stay as they are. apt checks every file against the signed index;
# the pinned hashes below check that the index still names the sources this script was written for.
cat >"$work/apt/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main
EOF
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o Debug::NoLocking=1
    -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update >&2
(
    cd "$work/src"
    # The source packages' .dsc files are not needed (the orig tarballs are all that is built), and
    # a mirror can lag on one of them; the orig tarballs are what must arrive, and match.
    apt-get "${apt_options[@]}" -qq source --download-only "qt6-base=$qt_version" >&2 || true
    apt-get "${apt_options[@]}" -qq source --download-only "qcoro=$qcoro_version" >&2 || true
    printf '%s  %s\n%s  %s\n' "$qt_orig_sha256" "$qt_orig" "$qcoro_orig_sha256" "$qcoro_orig" \
        | sha256sum --check --strict >&2
    tar xJf "$qt_orig"
    tar xzf "$qcoro_orig"
)

# The cross toolchain, kept inside the SDK: Qt's qt.toolchain.cmake chains to it, so the SDK does
# not depend on the checkout that built it. Shared run time (the Qt DLLs use libstdc++-6.dll), so
# programs built against the SDK use it too.
mkdir -p "$sdk"
cat >"$sdk/mingw-w64-x86_64.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

jobs=$(nproc)
# Qt: only what bexel uses. Wintab's header is not in Debian's repacked source (tablet events off);
# the Windows platform plugin of 6.4.2 does not compile without OpenGL (desktop OpenGL stays).
cmake -S "$work/src/qtbase-everywhere-src-6.4.2" -B "$work/qt-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$sdk/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$sdk" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF \
    -DBUILD_WITH_PCH=ON -DQT_GENERATE_SBOM=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_openglwidgets=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_sql_sqlite=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_networklistmanager=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_dtls=OFF \
    -DFEATURE_tabletevent=OFF -DINPUT_opengl=desktop >"$work/qt-configure.log" 2>&1 \
    || { tail -40 "$work/qt-configure.log" >&2; exit 1; }
cmake --build "$work/qt-build" -j"$jobs" >"$work/qt-build.log" 2>&1 \
    || { tail -40 "$work/qt-build.log" >&2; exit 1; }
cmake --install "$work/qt-build" >/dev/null

# QCoro: its Core only (the app awaits its own sequences and timers; no Qt WebSockets here).
cmake -S "$work/src/qcoro-0.12.0" -B "$work/qcoro-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$sdk/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_INSTALL_PREFIX="$sdk" -DCMAKE_BUILD_TYPE=Release -DUSE_QT_VERSION=6 \
    -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_BUILD_TESTING=OFF \
    -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTNETWORK=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF \
    -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTTEST=OFF >"$work/qcoro.log" 2>&1 \
    || { tail -40 "$work/qcoro.log" >&2; exit 1; }
cmake --build "$work/qcoro-build" -j"$jobs" >>"$work/qcoro.log" 2>&1 \
    || { tail -40 "$work/qcoro.log" >&2; exit 1; }
cmake --install "$work/qcoro-build" >/dev/null

rm -rf "$work"
touch "$sdk/.complete"
echo "Windows SDK: built $sdk in $((SECONDS - started)) s" >&2
echo "$sdk"
