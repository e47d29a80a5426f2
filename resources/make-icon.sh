#!/usr/bin/env bash
# Regenerates bexel.ico (icon 101): the emblem painted by bexel-render at 256 x 256, stored as
# the icon's one PNG image. Usage: resources/make-icon.sh [path/to/bexel-render]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
render=${1:-"$here/../build/dist/bexel-render"}
png=$(mktemp --suffix=.png)
trap 'rm -f "$png"' EXIT
QT_QPA_PLATFORM=offscreen "$render" --out "$png" --preview 256:256 --theme ruby
python3 - "$png" "$here/bexel.ico" <<'PY'
import struct, sys
png = open(sys.argv[1], "rb").read()
assert png[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", png[16:24]) == (256, 256)
assert png[24:26] == b"\x08\x06", "expected 8-bit RGBA"
header = struct.pack("<HHH", 0, 1, 1)                     # reserved, type icon, one image
entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 6 + 16)  # 0 means 256
open(sys.argv[2], "wb").write(header + entry + png)
PY
