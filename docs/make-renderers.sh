#!/usr/bin/env bash
# Makes docs/renderers.png from the tools' own output: the bundled sample through screenpick
# under each renderer, with the colour set the search finds best under it, as screendecode
# paints each screen file, four to a row, each under its name and its set. Saved as PNG with
# Debian's netpbm (tools/setup docs). Run it from anywhere; it builds the tools first.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in pbmtext pnmpad pnmcat pnmtopng; do
  command -v "$tool" >/dev/null || { echo "make-renderers.sh: $tool is missing: tools/setup docs" >&2; exit 1; }
done

cmake --workflow --preset default >/dev/null
bin=build/default/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

renderers=(floyd-steinberg jarvis stucki burkes sierra sierra-2 sierra-lite atkinson bayer-2 bayer-4 bayer-8 none)
for renderer in "${renderers[@]}"; do
  line=$("$bin/screenpick" -o "$work/$renderer" --dither "$renderer" examples/astronaut.ppm)
  "$bin/screendecode" "$work/$renderer.scr" "$work/$renderer"
  # The line's roles, without their colours: "bck=10 fore=7 brd=0 aux=14".
  set=$(sed -E 's/.* -> [^ ]+  //; s/ #[0-9A-F]{6}//g; s/  (dist|eye)=.*//; s/  / /g' <<<"$line")
  pbmtext -builtin fixed "$renderer  $set" | pnmpad -white -width 320 -halign 0 -height 24 -valign 0.5 > "$work/label.pbm"
  pnmcat -white -tb "$work/label.pbm" "$work/$renderer.ppm" | pnmpad -white -left 4 -right 4 -bottom 8 > "$work/tile-$renderer.ppm"
done
for row in 0 1 2; do
  tiles=()
  for renderer in "${renderers[@]:$((4 * row)):4}"; do
    tiles+=("$work/tile-$renderer.ppm")
  done
  pnmcat -white -lr "${tiles[@]}" > "$work/row-$row.ppm"
done
pnmcat -tb "$work"/row-{0..2}.ppm | pnmtopng -compression 9 > docs/renderers.png
