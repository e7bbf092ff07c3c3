#!/usr/bin/env bash
# Renders ui/icons/relay-panel.svg into the PNG sizes the program embeds and installs.
# The PNGs are committed; run this again after changing the drawing (needs ImageMagick).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
icons=$root/ui/icons
for size in 16 32 48 64 128 256; do
    # Drawn at four times the size and scaled down, so the small sizes are smoothed.
    convert -background none -density $((96 * 4 * size / 256)) "$icons/relay-panel.svg" \
        -resize "${size}x${size}" -strip "PNG32:$icons/relay-panel-$size.png"
done
