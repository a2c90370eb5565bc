#!/usr/bin/env bash
# Writes the application icon in the sizes desktops look for (hicolor theme), from src/gui/resources/tarvik.png.
# The PNGs are committed; run this again after the icon changed. Needs ImageMagick (scripts/deps.sh imagemagick).
# The scalable icon (com.corvane.Tarvik.svg) is drawn by hand after the same picture.
set -euo pipefail
cd "$(dirname "$0")"
source=../../src/gui/resources/tarvik.png
for size in 16 22 24 32 48 64 128 256; do
    # -strip keeps the files free of time stamps, so that a rerun changes nothing.
    convert "$source" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:com.corvane.Tarvik-$size.png"
done
