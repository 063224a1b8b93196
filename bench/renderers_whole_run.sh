#!/usr/bin/env bash
# Times whole screenpick processes under every renderer on one photo, side by side in one
# hyperfine run on one processor, each ranking sets by its own rendering's error (--judge
# dither), and prints each renderer's median time and its ratio to floyd-steinberg's of the
# same build. Given more than one screenpick (builds of two commits, say), each renderer of
# each build is timed in the same run.
#
#   bench/renderers_whole_run.sh PHOTO [RUNS] [SCREENPICK...]
#
# RUNS per command (default 7); SCREENPICK defaults to build/release/bin/screenpick. The
# processes run on the processor taskset -c takes from CPU (default 0). With STRENGTH set
# (0 to 99), every renderer runs at that strength, floyd-steinberg too, against the default
# search at full strength, which stays the first of each build.
set -euo pipefail
cd "$(dirname "$0")/.."

photo=${1:?usage: bench/renderers_whole_run.sh PHOTO [RUNS] [SCREENPICK...]}
runs=${2:-7}
shift $(($# < 2 ? $# : 2))
tools=("$@")
[ ${#tools[@]} -gt 0 ] || tools=(build/release/bin/screenpick)
cpu=${CPU:-0}
renderers=(floyd-steinberg jarvis stucki burkes sierra sierra-2 sierra-lite atkinson bayer-2 bayer-4 bayer-8 none)
strength=()
if [ -n "${STRENGTH:-}" ]; then
  strength=(--strength "$STRENGTH")
  renderers=(default "${renderers[@]}")
fi
command -v hyperfine > /dev/null || { echo "needs hyperfine (tools/setup bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
commands=()
for tool in "${tools[@]}"; do
  [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
  for renderer in "${renderers[@]}"; do
    if [ "$renderer" = default ]; then
      commands+=("taskset -c $cpu $tool -n -q --dither floyd-steinberg --judge dither $photo")
    else
      commands+=("taskset -c $cpu $tool -n -q --dither $renderer ${strength[*]} --judge dither $photo")
    fi
  done
done
hyperfine --shell=none --warmup 1 --runs "$runs" --style none --export-csv "$work/times.csv" "${commands[@]}" \
  > /dev/null 2> "$work/hyperfine.log" || { cat "$work/hyperfine.log" >&2; exit 1; }

# CSV columns: command, mean, stddev, median, ...; rows in the order of the commands.
for i in "${!tools[@]}"; do
  echo "build $((i + 1)): ${tools[$i]}"
done
printf '%-6s %-20s %10s %8s\n' build renderer "median ms" ratio
awk -F, -v count=${#renderers[@]} 'NR > 1 {
    i = NR - 2; split($1, words, " ")
    if (i % count == 0) fs = $4
    name = words[8] (words[9] == "--strength" ? " " words[10] "%" : "")
    printf "%-6d %-20s %10.1f %7.2fx\n", int(i / count) + 1, name, 1000 * $4, $4 / fs
}' "$work/times.csv"
