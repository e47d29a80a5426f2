#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Bexel need, when missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake git pkg-config clang libclang-rt-14-dev clang-format
  # libraries
  qt6-base-dev qt6-base-private-dev qt6-websockets-dev qt6-qpa-plugins qcoro-qt6-dev libgl-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libssl-dev openssl
  libxcb1-dev libxcb-shape0-dev libxcb-xfixes0-dev libx11-dev libx11-xcb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the UI's languages: lupdate and lrelease (qt6-l10n-tools) with Qt's CMake functions for them
  # (Qt6LinguistTools, in qt6-tools-dev), and Qt's own texts translated (qtbase_ru.qm)
  qt6-l10n-tools qt6-tools-dev qt6-translations-l10n
  # relay clusters: the Redis client library, and Redis and HAProxy for their tests and benchmark;
  # libfaketime puts a test's node on a shifted clock
  libhiredis-dev redis-server haproxy libfaketime
  # desktop under test: virtual display, window manager, compositor, tray, input, screenshots
  xvfb openbox xcompmgr trayer xdotool x11-utils wmctrl imagemagick fonts-dejavu-core dbus-x11
  # a Wayland session: compositor with XWayland, and Qt's wayland platform
  weston xwayland qt6-wayland
  # manual pages, Debian packages and their checks
  help2man man-db dpkg-dev lintian desktop-file-utils appstream systemd xdg-utils
  # the Windows program: cross compiler, its build tool, Wine and the setup maker
  mingw-w64 wine wine64 nsis ninja-build
  # reference relay for the load benchmark
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
