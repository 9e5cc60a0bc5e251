#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan + UBSan), makes the seed corpora if they are
# missing, replays the committed regression inputs, then fuzzes the targets side by side.
#   fuzz/run.sh [--seconds N] [--keep] [target...]   targets: wav mp3 flac mp4 ini (default all)
#     --seconds N  how long the targets fuzz side by side (default 60; 0 replays the
#                  regression inputs only)
#     --keep       keep what the run finds in fuzz/corpus/<target> (long runs); otherwise
#                  new inputs go to a scratch folder and the seeds stay as generated
# Exits non-zero on a crash, leak, timeout or failed check; the input is then in
# build-fuzz/artifacts/<target>/ and the log in build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
keep=0
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    wav|mp3|flac|mp4|ini) targets+=("$1"); shift ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(wav mp3 flac mp4 ini)

# Inputs longer than this are cut: headers are where parsers break, and shorter inputs
# mean more runs. An MP3 or WAV seed of a few seconds is mostly kept whole.
declare -A maxLen=([wav]=32768 [mp3]=32768 [flac]=32768 [mp4]=32768 [ini]=4096)

out=build-fuzz
cmake --preset fuzz >/dev/null
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/#/fuzz_}"
# A corpus made before a target existed lacks that target's folder.
for target in "${targets[@]}"; do
  [ -f fuzz/corpus/.complete ] && [ -d "fuzz/corpus/$target" ] || { fuzz/make-corpus.sh; break; }
done

# Every file a target writes goes to a private folder, removed afterwards.
scratch=$(mktemp -d "$PWD/$out/tmp.XXXXXX")
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$out/logs"

# What went wrong, from a failed run's log.
report() {
  grep -E -A12 'ERROR: |runtime error|check failed|^==[0-9]+==' "$1" | head -60 || tail -30 "$1"
}

options() { # target, seconds an input may take
  echo -max_len="${maxLen[$1]}" -timeout="$2" -artifact_prefix="$out/artifacts/$1/" -print_final_stats=1
}

for target in "${targets[@]}"; do
  mkdir -p "$out/artifacts/$target"
  regressions=(fuzz/regressions/"$target"/*)
  [ -e "${regressions[0]}" ] || continue
  echo "== fuzz_$target: replaying ${#regressions[@]} regression input(s)"
  log=$out/logs/$target-regressions.log
  # Each of them ran slowly or crashed once; a few seconds is plenty now.
  # shellcheck disable=SC2046
  if ! "$out/bin/fuzz_$target" $(options "$target" 5) "${regressions[@]}" >"$log" 2>&1; then
    report "$log"
    echo "fuzz_$target: a regression input fails again (log: $log)" >&2
    exit 1
  fi
done
[ "$seconds" -gt 0 ] || exit 0

# The targets fuzz side by side: each gets the same wall time, and a short run in the test
# command costs one period instead of one per target.
declare -A pids=()
for target in "${targets[@]}"; do
  if [ "$keep" -eq 1 ]; then
    corpora=(fuzz/corpus/"$target")
  else
    corpora=("$scratch/new-$target" fuzz/corpus/"$target")
    mkdir -p "${corpora[0]}"
  fi
  echo "== fuzz_$target: fuzzing for $seconds s"
  # shellcheck disable=SC2046
  "$out/bin/fuzz_$target" $(options "$target" 25) -max_total_time="$seconds" "${corpora[@]}" \
    >"$out/logs/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  log=$out/logs/$target.log
  if wait "${pids[$target]}"; then
    echo "== fuzz_$target:"
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" |
      sed "s/^/  /"
  else
    report "$log"
    echo "fuzz_$target: failed; the input is in $out/artifacts/$target/ (log: $log)" >&2
    failed=1
  fi
done
exit "$failed"
