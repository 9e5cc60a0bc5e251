#!/usr/bin/env bash
# orlenza-convert under valgrind on small batches both ways (WAV to MP3, MP3 to WAV) and
# on a batch of malformed files: any memory error or definite leak fails the test.
# Usage: valgrind-cli.sh CONVERTER. Exits 77 (skipped) without valgrind.
set -euo pipefail
convert=$1
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed: skipped"
  exit 77
fi
# FFmpeg's libraries load libhwy, whose start-up reads the clock with RDTSCP; valgrind
# runs that instruction only where the CPU lists it, which a virtual machine may hide.
if ! grep -qw rdtscp /proc/cpuinfo && [[ $(ldd "$convert") == *libhwy* ]]; then
  echo "the CPU does not list RDTSCP, which valgrind needs for libhwy: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$work/in" "$work/bad"

# Short sources: valgrind slows the encoder some fifty times.
sox -n -r 22050 -c 2 -b 16 "$work/in/stereo.wav" synth 0.3 sine 440 vol 0.5
sox -n -r 8000 -c 1 -b 16 "$work/in/mono.wav" synth 0.3 sine 440 vol 0.5
lame --quiet -b 64 "$work/in/stereo.wav" "$work/in/stereo.mp3"
# An MP3 with garbage in its middle exercises the decoder's error path.
{ head -c 2000 "$work/in/stereo.mp3"; head -c 3000 "$convert"; tail -c +2001 "$work/in/stereo.mp3"; } \
  > "$work/in/garbled.mp3"
: > "$work/bad/empty.wav"
head -c 20 "$work/in/stereo.wav" > "$work/bad/cut.wav"
head -c 8192 "$convert" > "$work/bad/noise.mp3"

status=0
check() { # expected-exit-code description arguments...
  local expected=$1 what=$2
  shift 2
  local code=0
  valgrind --quiet --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --error-exitcode=99 "$convert" -q "$@" || code=$?
  if [ "$code" -eq "$expected" ]; then
    echo "ok: $what"
  else
    echo "FAILED: $what exited $code, expected $expected (99: valgrind found errors)"
    status=1
  fi
}
# One file at a time keeps the conversions inside the process valgrind watches; with -j 2
# it watches orlenza-convert handing files to its workers (which run unwatched).
check 0 "WAV to MP3" -j 1 -f mp3 -o "$work/out" "$work/in/stereo.wav" "$work/in/mono.wav"
check 0 "MP3 to WAV" -j 1 -f wav -o "$work/out" "$work/in/stereo.mp3" "$work/in/garbled.mp3"
check 1 "malformed files" -j 1 -o "$work/out" "$work/bad"
check 0 "two files at once" -j 2 -f mp3 -o "$work/at-once" "$work/in/stereo.wav" "$work/in/mono.wav"
exit $status
