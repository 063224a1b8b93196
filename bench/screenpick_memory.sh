#!/usr/bin/env bash
# screenpick's peak memory over a batch of costly photos: eight names for one interlaced
# 7000 x 7000 RGBA PNG, which is decoded whole (some 190 MB of samples), run at -j 1 and
# at -j 8 under GNU time, printing the exit status, wall time and peak memory. The photos
# in flight share one budget (screenpick(1), under -j), so the -j 8 run stays near the
# budget instead of reaching eight times the -j 1 run.
#
#   bench/screenpick_memory.sh BUILD_DIR
#
# BUILD_DIR holds bin/screenpick and bin/make_costly_photos (build/release after
# `cmake --workflow --preset test`). The photos, some 700 MB, are made in a temporary
# folder and removed afterwards.
set -euo pipefail

bin=$(realpath "$1/bin")
[ -x /usr/bin/time ] || { echo "needs GNU time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/photos" "$work/batch"
"$bin/make_costly_photos" "$work/photos" > /dev/null
for i in 1 2 3 4 5 6 7 8; do
  ln "$work/photos/interlaced-rgba-7000.png" "$work/batch/photo-$i.png"
done

printf '%-6s %6s %8s %8s\n' jobs status 'wall s' 'peak MB'
for jobs in 1 8; do
  rm -rf "$work/out" && mkdir "$work/out"
  /usr/bin/time -v -o "$work/report" "$bin/screenpick" -q -j "$jobs" -o "$work/out" "$work"/batch/*.png || true
  status=$(sed -n 's/^\tExit status: //p' "$work/report")
  wall=$(sed -n 's/^\tElapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/report" | awk -F: '{ print $(NF-1) * 60 + $NF }')
  peak=$(sed -n 's/^\tMaximum resident set size (kbytes): //p' "$work/report")
  printf '%-6s %6s %8.2f %8.0f\n' "$jobs" "$status" "$wall" "$((peak / 1024))"
done
