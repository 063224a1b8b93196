#!/usr/bin/env bash
# Makes docs/sheet.png, the README's contact sheet: screenpick's own --sheet of the eight
# best colour sets for the bundled sample, written by a dry run, which writes nothing else.
# Run it from anywhere; it builds the tools first.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset default >/dev/null
build/default/bin/screenpick -n --force --top 8 --sheet docs/sheet.png examples/astronaut.ppm >/dev/null
