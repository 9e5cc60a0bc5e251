#!/usr/bin/env bash
# Installs the Debian packages Orlenza needs to build and test. Safe to run again:
# it only installs what is missing and never asks a question.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make
  libsndfile1-dev libmpg123-dev libsox-dev libmp3lame-dev
  # other input formats (FFmpeg's libraries), tags, loudness
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libtag1-dev libebur128-dev
  qt6-base-dev qt6-svg-dev libqt6svg6 fonts-dejavu-core libgtest-dev
  # the man page of orlenza-convert, made from its --help
  help2man
  # the smoke test of the real program on an X server
  xvfb xauth
  # used by the tests only, as independent cross-checks
  sox lame mpg123 ffmpeg flac opus-tools vorbis-tools jq
  # the package and its validators, the private session bus, the scale-out recipes
  dpkg-dev file appstream desktop-file-utils dbus parallel
  # fuzzing and sanitizer runtimes; valgrind for the leak check of orlenza-convert
  clang libclang-rt-dev valgrind
  # benchmarks
  time python3
)
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    exec sudo -n "$0" "$@"
  fi
  echo "install-deps: these Debian packages are missing and installing them needs root:" >&2
  echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
