#!/usr/bin/env bash
# Installs what is missing, builds Orlenza and runs every test:
#   1. the whole suite on the normal build (with orlenza-convert under valgrind, the Debian
#      package built into a temporary folder and run from there, the desktop file and
#      metainfo through their validators), then the package target itself;
#   2. the engine tests and the receiver that carries the engine's reports to a window
#      again under ThreadSanitizer;
#   3. the fuzz targets (clang, ASan + UBSan): their regression inputs, then a short run of
#      each, ORLENZA_FUZZ_SECONDS (default 60) apiece; 0 replays the regression inputs only.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== build and test"
cmake --preset default
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
cmake --build build --target package

echo "== engine tests and the window's report receiver under ThreadSanitizer"
cmake --preset tsan -DORLENZA_WITH_QT=ON -DORLENZA_WITH_GUI=OFF
cmake --build build-tsan -j "$jobs" --target engine_tests receiver_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ./scripts/run-sanitized.sh ctest --test-dir build-tsan -L 'engine|receiver' --output-on-failure -j "$jobs"

echo "== fuzz targets"
nice ./fuzz/run.sh --seconds "${ORLENZA_FUZZ_SECONDS:-60}"

echo "== all tests passed"
