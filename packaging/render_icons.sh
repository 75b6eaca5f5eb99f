#!/usr/bin/env bash
# Renders packaging/tessivo.svg into the PNG sizes the package installs (needs rsvg-convert,
# Debian package librsvg2-bin). Run it after changing the SVG and commit the PNGs with it.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p icons
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio tessivo.svg \
    --output "icons/tessivo-$size.png"
done
