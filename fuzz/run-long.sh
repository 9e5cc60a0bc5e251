#!/usr/bin/env bash
# A long local fuzzing session: the targets side by side for the given seconds (default 1800),
# at low priority, keeping what it finds in fuzz/corpus/<target> for the next session.
#   fuzz/run-long.sh [seconds] [target...]
set -euo pipefail
seconds=${1:-1800}
shift || true
exec nice -n 10 "$(dirname "$0")/run.sh" --seconds "$seconds" --keep "$@"
