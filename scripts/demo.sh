#!/usr/bin/env bash
# Generates a small batch of WAV and MP3 files and converts it with orlenza-convert: the
# way to see Orlenza work where its window cannot open.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/in"
sox -q -n -r 44100 -c 2 -b 16 "$demo/in/chord.wav" synth 4 sine 220 sine 277 sine 330 remix 1,2 1,3 gain -3
sox -q -n -r 48000 -c 1 -b 16 "$demo/in/sweep.wav" synth 3 sine 50:15000 gain -6
sox -q -n -r 22050 -c 2 -b 16 "$demo/in/noise.wav" synth 2 pinknoise gain -12
lame --quiet -b 192 "$demo/in/chord.wav" "$demo/in/chord-192k.mp3"

echo "Converting the demo batch in $demo/in to MP3 (128 kbit/s) in $demo/out:"
./build/bin/orlenza-convert -o "$demo/out" -f mp3 -b 128 "$demo/in"
echo
echo "Again to 16-bit WAV at 22050 Hz mono:"
./build/bin/orlenza-convert -o "$demo/out" -f wav --bits 16 -r 22050 -c mono "$demo/in"
echo
ls -l "$demo/out"
