#!/usr/bin/env bash
# Runs a command built with a sanitizer. Kernels with high mmap randomisation break
# ThreadSanitizer's memory layout ("unexpected memory mapping"); such runs are retried
# with address-space randomisation turned off for the process.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q 'unexpected memory mapping' "$log"; then
  echo "run-sanitized: retrying without address-space randomisation"
  exec setarch "$(uname -m)" -R "$@"
fi
exit "$status"
