#!/usr/bin/env bash
# Regenerates bexel.ico (icon 101): the emblem painted by bexel-render at each size the shell asks
# for (16 to 64 pixels for lists, title bars and the taskbar at 100 to 200 %), each drawn at its
# own size rather than scaled down, and at 256 x 256 for large views. The small images are 32-bit
# bitmaps with alpha, the large one PNG, as Windows expects.
# Usage: resources/make-icon.sh [path/to/bexel-render]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
render=${1:-"$here/../build/dist/bexel-render"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 20 24 32 40 48 64 256)
for size in "${sizes[@]}"; do
    QT_QPA_PLATFORM=offscreen "$render" --out "$work/$size.png" --preview "$size:$size" --theme ruby
    ((size == 256)) || convert "$work/$size.png" -depth 8 "bgra:$work/$size.bgra"
done
python3 - "$work" "$here/bexel.ico" "${sizes[@]}" <<'PY'
import struct, sys
work, out, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]

def bitmap(size):
    # BITMAPINFOHEADER (height doubled for the AND mask), rows bottom-up, then an all-clear mask:
    # the alpha channel decides.
    pixels = open(f"{work}/{size}.bgra", "rb").read()
    assert len(pixels) == size * size * 4
    rows = [pixels[y * size * 4:(y + 1) * size * 4] for y in range(size)]
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(reversed(rows)) + b"\0" * (mask_row * size)

def png(size):
    data = open(f"{work}/{size}.png", "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", data[16:24]) == (size, size)
    assert data[24:26] == b"\x08\x06", "expected 8-bit RGBA"
    return data

images = [png(s) if s == 256 else bitmap(s) for s in sizes]
offset = 6 + 16 * len(images)
entries = b""
for size, image in zip(sizes, images):
    side = 0 if size == 256 else size  # 0 means 256
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
with open(out, "wb") as f:
    f.write(struct.pack("<HHH", 0, 1, len(images)) + entries + b"".join(images))
PY
