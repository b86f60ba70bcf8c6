#!/usr/bin/env bash
# Renders the PNG sizes of the icon from the SVG (rsvg-convert: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" personnel-checker.svg -o "personnel-checker-$size.png"
done
