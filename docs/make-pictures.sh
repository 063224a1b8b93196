#!/usr/bin/env bash
# Makes the README's pictures from the tools' own output: the bundled sample, and what its
# screen file holds as screendecode turns it back into a picture. Both are enlarged twice
# (each pixel a 2 x 2 block, so the dithering stays sharp) and saved as PNG with Debian's
# netpbm (pamenlarge, pnmtopng). Run it from anywhere; it builds the tools first.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in pamenlarge pnmtopng; do
  command -v "$tool" >/dev/null || { echo "make-pictures.sh: $tool is missing: apt-get install netpbm" >&2; exit 1; }
done

cmake --workflow --preset default >/dev/null
bin=build/release/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/screenconv" examples/astronaut "$work/preview" "$work/astronaut.scr" >/dev/null
"$bin/screendecode" "$work/astronaut.scr" "$work/screen"
cmp -s "$work/preview.ppm" "$work/screen.ppm" || { echo "make-pictures.sh: the decoded screen is not the preview" >&2; exit 1; }

pamenlarge 2 examples/astronaut.ppm | pnmtopng -compression 9 > docs/astronaut.png
pamenlarge 2 "$work/screen.ppm" | pnmtopng -compression 9 > docs/astronaut-screen.png
