#!/usr/bin/env bash
# Makes the README's pictures from the tools' own output: the bundled sample, and what its
# screen file holds as screendecode turns it back into a picture, both enlarged twice (each
# pixel a 2 x 2 block, so the dithering stays sharp); and the sixteen palette colours as
# screendecode paints them. Saved as PNG with Debian's netpbm (pamenlarge, pamcut, pnmcat,
# pnmtopng). Run it from anywhere; it builds the tools first.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in pamenlarge pamcut pnmcat pnmtopng; do
  command -v "$tool" >/dev/null || { echo "make-pictures.sh: $tool is missing: apt-get install netpbm" >&2; exit 1; }
done

cmake --workflow --preset default >/dev/null
bin=build/default/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/screenconv" examples/astronaut "$work/preview" "$work/astronaut.scr" >/dev/null
"$bin/screendecode" "$work/astronaut.scr" "$work/screen"
cmp -s "$work/preview.ppm" "$work/screen.ppm" || { echo "make-pictures.sh: the decoded screen is not the preview" >&2; exit 1; }

pamenlarge 2 examples/astronaut.ppm | pnmtopng -compression 9 > docs/astronaut.png
pamenlarge 2 "$work/screen.ppm" | pnmtopng -compression 9 > docs/astronaut-screen.png

# One screen file a colour, every pixel in slot 0 (the background): colour byte B holds the
# index as bck, so the decoded picture is that colour all over. 0-7 above, 8-15 below.
for index in $(seq 0 15); do
  { printf '\010'; printf "\\$(printf '%03o' $((16 * index + 8)))"; head -c 16000 /dev/zero; } > "$work/colour.scr"
  "$bin/screendecode" "$work/colour.scr" "$work/colour"
  pamcut -left 0 -top 0 -width 48 -height 48 "$work/colour.ppm" > "$work/swatch-$index.ppm"
done
pnmcat -lr "$work"/swatch-{0..7}.ppm > "$work/low.ppm"
pnmcat -lr "$work"/swatch-{8..15}.ppm > "$work/high.ppm"
pnmcat -tb "$work/low.ppm" "$work/high.ppm" | pnmtopng -compression 9 > docs/palette.png
