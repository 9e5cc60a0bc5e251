#!/usr/bin/env bash
# Installs what is missing, builds Orlenza and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset default
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"

if [ ! -x build/bin/orlenza-convert ]; then
  echo "Orlenza's engine is built; the command-line converter is not part of this build yet."
  exit 0
fi
exec ./scripts/demo.sh
