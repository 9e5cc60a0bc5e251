#!/usr/bin/env bash
# Installs what is missing, builds Orlenza and starts its window. Without a display it
# says so and shows the command-line converter at work on a generated demo batch.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset default
# Only what is started: the window, the converter and the encoder library both load.
# The tests and benchmarks are built by ./scripts/test.sh.
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target orlenza orlenza-convert lame_enc orlenza_ffmpeg

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/bin/orlenza "$@"
fi
echo "There is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so Orlenza's window"
echo "cannot open here. Running the command-line converter on a demo batch instead."
echo
exec ./scripts/demo.sh
