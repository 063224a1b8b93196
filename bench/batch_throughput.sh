#!/usr/bin/env bash
# Times the README's batch recipe (one single-threaded converter per picture, JOBS at a
# time through xargs -P) for two builds of screenconv side by side with hyperfine, over
# COPIES copies of each picture, and prints pictures per second for each.
#
#   bench/batch_throughput.sh BEFORE_EXE AFTER_EXE [PICTURE_DIR] [COPIES] [JOBS] [RUNS]
#
# PICTURE_DIR holds 320 x 200 .ppm pictures (default: examples); COPIES of each (default
# 10); JOBS at a time (default: the processors this shell may use); RUNS (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

before=$(realpath "$1")
after=$(realpath "$2")
pictures=${3:-examples}
copies=${4:-10}
jobs=${5:-$(nproc)}
runs=${6:-3}
command -v hyperfine > /dev/null || { echo "needs hyperfine (Debian package hyperfine)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
count=0
for picture in "$pictures"/*.ppm; do
  for i in $(seq "$copies"); do
    ln -s "$(realpath "$picture")" "$work/in/$(basename "$picture" .ppm)-$i.ppm"
    count=$((count + 1))
  done
done

recipe() {
  echo "find $work/in -name '*.ppm' -print0 | xargs -0 -P$jobs -n1 sh -c 'name=\$(basename \"\$1\" .ppm); SCREENCONV_THREADS=1 $1 \"\${1%.ppm}\" \"$work/out/\$name-preview\" \"$work/out/\$name.scr\" > \"$work/out/\$name.log\"' sh"
}
hyperfine --warmup 1 --runs "$runs" --style none --export-csv "$work/times.csv" \
  -n before "$(recipe "$before")" -n after "$(recipe "$after")" > /dev/null
awk -F, -v n="$count" -v j="$jobs" 'NR > 1 { printf "%-8s %8.2f s  %6.1f pictures/s  (%d pictures, %d at a time, median)\n", $1, $4, n / $4, n, j }' "$work/times.csv"
