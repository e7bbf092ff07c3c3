#!/usr/bin/env bash
# Renders ui/icons/relay-panel.svg into the PNG sizes the program embeds and installs, and
# packs four of them into the Windows icon.
# The PNGs and the icon are committed; run this again after changing the drawing (needs
# ImageMagick and Python 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
icons=$root/ui/icons
for size in 16 32 48 64 128 256; do
    # Drawn at four times the size and scaled down, so the small sizes are smoothed.
    convert -background none -density $((96 * 4 * size / 256)) "$icons/relay-panel.svg" \
        -resize "${size}x${size}" -strip "PNG32:$icons/relay-panel-$size.png"
done

# The Windows icon (app/relay-panel.ico, for app/relay-panel.rc): the PNGs of the sizes
# Windows asks for, each stored whole in the icon file, as Windows Vista and later read it.
python3 - "$icons" "$root/app/relay-panel.ico" 16 32 48 256 <<'PY'
import struct, sys
icons, target, sizes = sys.argv[1], sys.argv[2], sys.argv[3:]
images = [open(f"{icons}/relay-panel-{size}.png", "rb").read() for size in sizes]
offset = 6 + 16 * len(images)
entries = b""
for image in images:
    width, height = struct.unpack(">II", image[16:24])  # the PNG's IHDR
    entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
with open(target, "wb") as out:
    out.write(struct.pack("<HHH", 0, 1, len(images)) + entries + b"".join(images))
PY
