#!/usr/bin/env bash
# Times whole conversions by the plain build (screenconv-plain) and the fast one
# (screenconv) side by side with hyperfine, picture by picture, and prints the ratio of
# their median times. Both are measured in the same hyperfine run, so a busy machine
# slows both alike.
#
#   bench/compare_whole_run.sh [PICTURE_DIR] [RUNS] [THREADS]
#
# PICTURE_DIR holds 320 x 200 .ppm pictures (default: examples); RUNS per command and
# picture (default 5); THREADS for the fast converter (default 1; the plain search has
# one). Build first: cmake --workflow --preset default (or set BIN to another build's bin
# folder, such as build/release/bin).
set -euo pipefail
cd "$(dirname "$0")/.."

pictures=${1:-examples}
runs=${2:-5}
export SCREENCONV_THREADS=${3:-1}
bin=${BIN:-build/default/bin}
for tool in "$bin/screenconv" "$bin/screenconv-plain"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (cmake --workflow --preset default)" >&2; exit 1; }
done
command -v hyperfine > /dev/null || { echo "needs hyperfine (Debian package hyperfine)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-12s %12s %12s %8s\n' picture "plain (s)" "fast (s)" ratio
ratios=()
for picture in "$pictures"/*.ppm; do
  base=${picture%.ppm}
  name=$(basename "$base")
  hyperfine --shell=none --warmup 1 --runs "$runs" --style none --export-csv "$work/$name.csv" \
    "$bin/screenconv-plain $base $work/plain $work/plain.scr" \
    "$bin/screenconv $base $work/fast $work/fast.scr" > /dev/null 2> "$work/hyperfine.log" ||
    { cat "$work/hyperfine.log" >&2; exit 1; }
  # The two runs must agree to the byte, or the ratio means nothing.
  cmp -s "$work/plain.ppm" "$work/fast.ppm" && cmp -s "$work/plain.scr" "$work/fast.scr" ||
    { echo "$name: plain and fast outputs differ" >&2; exit 1; }
  # CSV columns: command, mean, stddev, median, ...
  read -r plain fast < <(awk -F, 'NR == 2 { p = $4 } NR == 3 { f = $4 } END { print p, f }' "$work/$name.csv")
  ratio=$(awk -v p="$plain" -v f="$fast" 'BEGIN { printf "%.1f", p / f }')
  ratios+=("$ratio")
  printf '%-12s %12.3f %12.3f %7sx\n' "$name" "$plain" "$fast" "$ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')
echo "median ratio over ${#ratios[@]} pictures: ${median}x (median of $runs runs each, $SCREENCONV_THREADS threads)"
