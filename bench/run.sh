#!/usr/bin/env bash
# Benchmarks orlenza-convert against FFmpeg and a SoX -> LAME pipe, and against its own
# pipeline stages run alone. Builds first, generates its inputs once into .bench-cache/,
# prints the results and writes them to bench/RESULTS.md.
#
#   ./bench/run.sh [--runs N] [--skip-long] [--jobs a,b] [--no-build] [--help]
set -euo pipefail
cd "$(dirname "$0")/.."

build=1
for argument in "$@"; do
  [ "$argument" = "--no-build" ] && build=0
done
if [ "$build" = 1 ]; then
  cmake --preset default >/dev/null
  cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target orlenza-convert lame_enc bench-make-audio bench-stages
fi
exec python3 bench/bench.py "$@"
