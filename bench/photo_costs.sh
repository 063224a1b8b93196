#!/usr/bin/env bash
# What the costliest photos take to prepare: screenprep run once on each photo
# make_costly_photos writes, under GNU time (/usr/bin/time -v), printing its exit status,
# wall time and peak memory, the photo read by name and then as a pipe on standard input.
# The ceiling's promise is at most 2 s and 470 MB for every photo within it; the photos
# past it must be refused in well under 0.1 s.
#
#   bench/photo_costs.sh BUILD_DIR [PHOTO_DIR]
#
# BUILD_DIR holds bin/screenprep and bin/make_costly_photos (build/release after
# `cmake --workflow --preset test`). The photos, some 700 MB, are made in PHOTO_DIR
# (default: a temporary folder, removed afterwards); an existing PHOTO_DIR is used as it is.
set -euo pipefail

bin=$(realpath "$1/bin")
[ -x /usr/bin/time ] || { echo "needs GNU time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
photos=${2:-$work/photos}
trap 'rm -rf "$work"' EXIT
mkdir -p "$photos" "$work/out"
[ -n "$(ls -A "$photos")" ] || "$bin/make_costly_photos" "$photos"

# One run: status, wall seconds and peak resident megabytes from GNU time's report.
measure() {
  local how=$1 photo=$2 report="$work/report"
  if [ "$how" = file ]; then
    /usr/bin/time -v -o "$report" "$bin/screenprep" "$photo" "$work/out/source" 2> "$work/err" || true
  else
    cat "$photo" | /usr/bin/time -v -o "$report" "$bin/screenprep" - "$work/out/source" 2> "$work/err" || true
  fi
  local status wall peak
  status=$(sed -n 's/^\tExit status: //p' "$report")
  wall=$(sed -n 's/^\tElapsed (wall clock) time (h:mm:ss or m:ss): //p' "$report" | awk -F: '{ print $(NF-1) * 60 + $NF }')
  peak=$(sed -n 's/^\tMaximum resident set size (kbytes): //p' "$report")
  printf '%-28s %-6s %6s %8.2f %8.0f  %s\n' "$(basename "$photo")" "$how" "$status" "$wall" "$((peak / 1024))" \
    "$(head -c 90 "$work/err" | sed 's/^screenprep: [^:]*: //')"
}

printf '%-28s %-6s %6s %8s %8s  %s\n' photo read status 'wall s' 'peak MB' 'refusal'
for photo in "$photos"/*; do
  measure file "$photo"
done
for photo in "$photos"/rgb-6500.ppm "$photos"/progressive-50mp.jpg "$photos"/progressive-cmyk-8mp.jpg; do
  measure pipe "$photo"
done
