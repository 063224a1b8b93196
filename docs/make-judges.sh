#!/usr/bin/env bash
# Makes docs/judges.png from the tools' own output: for the bundled sample, and for every
# 320 x 200 PPM in PICTURES if given, the source, the screen of the set the dither judge
# ranks best and that of the set the eye judge ranks best, side by side under their sets,
# as screendecode paints each screen file. Then prints, as a Markdown table for
# docs/quality.md, how far each screen lies from its source by docs/measure-quality.py.
# Needs Debian's netpbm and python3-skimage (tools/setup docs). Run it from anywhere; it
# builds the tools first.
#
#   docs/make-judges.sh [PICTURES]
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in pbmtext pnmpad pnmcat pnmtopng; do
  command -v "$tool" >/dev/null || { echo "make-judges.sh: $tool is missing: tools/setup docs" >&2; exit 1; }
done
/usr/bin/python3 -c 'import skimage' 2>/dev/null ||
  { echo "make-judges.sh: scikit-image is missing: tools/setup docs" >&2; exit 1; }

cmake --workflow --preset default >/dev/null
bin=build/default/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sample first, then the pictures given, each once: a copy of the sample is not shown twice.
pictures=(examples/astronaut.ppm)
if [ $# -gt 0 ]; then
  for picture in "$1"/*.ppm; do
    cmp -s "$picture" examples/astronaut.ppm || pictures+=("$picture")
  done
fi

label() {  # label TEXT: a white strip of the tile's width with TEXT on it
  pbmtext -builtin fixed "$1" | pnmpad -white -width 320 -halign 0 -height 24 -valign 0.5
}

echo '| picture | dither judge: σ 1.5 | σ 3 | eye judge: σ 1.5 | σ 3 |'
echo '|---|---|---|---|---|'
rows=()
for picture in "${pictures[@]}"; do
  name=$(basename "$picture" .ppm)
  tiles=()
  label "$name" | pnmcat -white -tb - "$picture" | pnmpad -white -left 4 -right 4 -bottom 8 > "$work/$name-source.ppm"
  tiles+=("$work/$name-source.ppm")
  for judge in dither eye; do
    line=$("$bin/screenpick" -o "$work/$name-$judge" --judge "$judge" "$picture")
    "$bin/screendecode" "$work/$name-$judge.scr" "$work/$name-$judge"
    # The line's roles, without their colours: "bck=10 fore=7 brd=0 aux=14".
    set=$(sed -E 's/.* -> [^ ]+  //; s/ #[0-9A-F]{6}//g; s/  (dist|eye)=.*//; s/  / /g' <<<"$line")
    label "$judge judge  $set" | pnmcat -white -tb - "$work/$name-$judge.ppm" |
      pnmpad -white -left 4 -right 4 -bottom 8 > "$work/$name-$judge-tile.ppm"
    tiles+=("$work/$name-$judge-tile.ppm")
  done
  pnmcat -white -lr "${tiles[@]}" > "$work/$name-row.ppm"
  rows+=("$work/$name-row.ppm")
  read -r _ dither_1 dither_3 < <(docs/measure-quality.py "$picture" "$work/$name-dither.ppm")
  read -r _ eye_1 eye_3 < <(docs/measure-quality.py "$picture" "$work/$name-eye.ppm")
  echo "| $name | $dither_1 | $dither_3 | $eye_1 | $eye_3 |"
done
pnmcat -white -tb "${rows[@]}" | pnmtopng -compression 9 > docs/judges.png
