#!/usr/bin/env bash
# Generates the seed corpora of the fuzz targets, one folder per target:
#   wav  valid files of the kinds libsndfile reads (PCM 8/16/24/32-bit, float, double,
#        mono/stereo/6 channels, tiny and a few seconds; a few other encodings and
#        containers, since a ".wav" is opened by its content), with truncated and
#        bit-flipped variants;
#   mp3  LAME files: CBR and VBR, with and without the Info tag, ID3 tags, mono/stereo,
#        MPEG-1/2/2.5 rates, tiny and a few seconds; one layer II file; with variants;
#   flac FLAC files (8/16/24-bit, mono/stereo/6 channels, tiny and a few seconds, with an
#        ID3 tag, written to a pipe without a length) and a few Ogg streams (Vorbis, Opus,
#        FLAC in Ogg, a chain that changes its rate), since a ".flac" is read by its content;
#   mp4  M4A/MP4 files: AAC and ALAC, mono/stereo/6 channels, 8 to 96 kHz, the index at the
#        end or the start, a film with sound and one without, encrypted audio; ADTS AAC;
#   ini  Config.ini samples with the settings store's keys, comments, CR/LF, odd values.
# Seeds are named seed-*; other files in the folders (what long runs found) are kept.
# The variants are the same on every run.
#   fuzz/make-corpus.sh [folder]     (default: fuzz/corpus)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/wav" "$out/mp3" "$out/ini" "$out/flac" "$out/mp4"
rm -f "$out/.complete" "$out"/{wav,mp3,ini,flac,mp4}/seed-*
RANDOM=4242

# flip FILE OFFSET MASK: xors one byte in place.
flip() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte ^ $3) & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# variants TARGET NAME FILE: the file itself, three truncations and three bit flips (one
# in the first 64 bytes, where the headers are).
variants() {
  local dir=$out/$1 name=$2 file=$3 size i offset
  size=$(stat -c %s "$file")
  cp "$file" "$dir/seed-$name"
  for cut in 12 $((size / 3)) $((size - 1)); do
    [ "$cut" -gt 0 ] && [ "$cut" -lt "$size" ] && head -c "$cut" "$file" >"$dir/seed-$name.cut$cut"
  done
  for i in 1 2 3; do
    if [ "$i" -eq 1 ]; then offset=$((RANDOM % (size < 64 ? size : 64)))
    else offset=$(((RANDOM * 32768 + RANDOM) % size)); fi
    cp "$file" "$dir/seed-$name.flip$i"
    flip "$dir/seed-$name.flip$i" "$offset" $((1 << (RANDOM % 8)))
  done
}

synth() { # synth FILE SECONDS RATE CHANNELS [sox output options...]
  local file=$1 seconds=$2 rate=$3 channels=$4
  shift 4
  sox -R -D -n -r "$rate" -c "$channels" "$@" "$file" synth "$seconds" sine 300-3000 sine 440 \
    gain -3
}

# WAV: every PCM depth and float, three channel counts, tiny (10 ms) and 3 s at 8 kHz.
depths=("u8:-e unsigned -b 8" "s16:-e signed -b 16" "s24:-e signed -b 24" "s32:-e signed -b 32"
        "f32:-e floating-point -b 32" "f64:-e floating-point -b 64")
for depth in "${depths[@]}"; do
  tag=${depth%%:*}
  read -r -a opts <<<"${depth#*:}"
  for channels in 1 2 6; do
    synth "$work/t.wav" 0.01 44100 "$channels" "${opts[@]}"
    variants wav "$tag-${channels}ch-tiny.wav" "$work/t.wav"
  done
  synth "$work/l.wav" 3 8000 1 "${opts[@]}"
  variants wav "$tag-1ch-3s.wav" "$work/l.wav"
done
synth "$work/l.wav" 3 8000 2 -e signed -b 16
variants wav "s16-2ch-3s.wav" "$work/l.wav"
# Loud float: a peak above full scale, which the reader normalises (sox would clip it).
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=0.2:sample_rate=8000" -ac 2 \
  -af volume=4 -c:a pcm_f32le -y "$work/loud.wav"
variants wav "f32-2ch-loud.wav" "$work/loud.wav"
for encoding in u-law a-law ima-adpcm ms-adpcm gsm-full-rate; do
  synth "$work/e.wav" 0.5 8000 1 -e "$encoding"
  variants wav "$encoding.wav" "$work/e.wav"
done
for container in aiff au w64 caf flac ogg; do
  synth "$work/c.$container" 0.3 22050 2
  variants wav "$container-as.wav" "$work/c.$container"
done
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=0.2:sample_rate=8000" -ac 2 \
  -rf64 always -y "$work/rf64.wav"
variants wav "rf64.wav" "$work/rf64.wav"

# MP3: LAME at the rates of MPEG-1, -2 and -2.5, CBR and VBR, with and without the Info
# tag (-t), with ID3 tags; tiny (50 ms) and 3 s.
mp3() { # mp3 NAME SECONDS RATE CHANNELS [lame options...]
  local name=$1 seconds=$2 rate=$3 channels=$4
  shift 4
  synth "$work/m.wav" "$seconds" "$rate" "$channels" -b 16
  lame --quiet --resample "$(awk "BEGIN { print $rate / 1000 }")" "$@" "$work/m.wav" "$work/m.mp3"
  variants mp3 "$name.mp3" "$work/m.mp3"
}
mp3 cbr128-44k-2ch-3s 3 44100 2 -b 128
mp3 cbr128-44k-2ch-3s-notag 3 44100 2 -b 128 -t
mp3 cbr32-22k-1ch-3s 3 22050 1 -b 32
mp3 cbr8-8k-1ch-3s 3 8000 1 -b 8
mp3 cbr320-48k-2ch-tiny 0.05 48000 2 -b 320
mp3 cbr64-16k-2ch-tiny-notag 0.05 16000 2 -b 64 -t
mp3 cbr24-11k-1ch-tiny 0.05 11025 1 -b 24
mp3 cbr96-32k-2ch-tiny 0.05 32000 2 -b 96 -m j
mp3 vbr0-44k-2ch-3s 3 44100 2 -V 0
mp3 vbr5-22k-1ch-3s-notag 3 22050 1 -V 5 -t
mp3 vbr9-12k-2ch-tiny 0.05 12000 2 -V 9
mp3 abr56-24k-1ch-tiny 0.05 24000 1 --abr 56
mp3 id3v2-44k-1ch-tiny 0.05 44100 1 -b 128 --add-id3v2 --tt Title --ta Artist
mp3 id3v1-44k-2ch-tiny 0.05 44100 2 -b 128 --id3v1-only --tt Title
mp3 freeformat-44k-2ch-tiny 0.05 44100 2 --freeformat -b 400
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=0.3:sample_rate=44100" -ac 2 \
  -c:a mp2 -b:a 128k -f mp2 -y "$work/l2.mp3"
variants mp3 "layer2-44k-2ch.mp3" "$work/l2.mp3"

# FLAC: the depths libFLAC writes, three channel counts, tiny (10 ms) and 3 s at 8 kHz.
for depth in 8 16 24; do
  for channels in 1 2 6; do
    synth "$work/f.flac" 0.01 44100 "$channels" -b "$depth"
    variants flac "flac$depth-${channels}ch-tiny.flac" "$work/f.flac"
  done
  synth "$work/f.flac" 3 8000 1 -b "$depth"
  variants flac "flac$depth-1ch-3s.flac" "$work/f.flac"
done
synth "$work/f.wav" 0.2 22050 2 -b 16
ffmpeg -v error -i "$work/f.wav" -f flac - >"$work/piped.flac"
variants flac "piped.flac" "$work/piped.flac"
{ printf 'ID3\x04\x00\x00\x00\x00\x00\x0a'; head -c 10 /dev/zero; cat "$work/piped.flac"; } >"$work/id3.flac"
variants flac "id3.flac" "$work/id3.flac"
ffmpeg -v error -i "$work/f.wav" -c:a flac -f ogg -y "$work/f.oga"
variants flac "flac-in-ogg.flac" "$work/f.oga"
ffmpeg -v error -i "$work/f.wav" -c:a libvorbis -f ogg -y "$work/v.ogg"
variants flac "vorbis.flac" "$work/v.ogg"
ffmpeg -v error -i "$work/f.wav" -c:a libopus -f ogg -y "$work/o.opus"
variants flac "opus.flac" "$work/o.opus"
synth "$work/m.wav" 0.2 11025 1 -b 16
ffmpeg -v error -i "$work/m.wav" -c:a libvorbis -f ogg -y "$work/m.ogg"
cat "$work/v.ogg" "$work/m.ogg" >"$work/chain.ogg"
variants flac "vorbis-chain.flac" "$work/chain.ogg"

# MP4: AAC and ALAC at several rates and channel counts, the index at either end, films.
m4a() { # m4a NAME SECONDS RATE CHANNELS [ffmpeg output options...]
  local name=$1 seconds=$2 rate=$3 channels=$4
  shift 4
  synth "$work/a.wav" "$seconds" "$rate" "$channels" -b 16
  ffmpeg -v error -i "$work/a.wav" "$@" -y "$work/a.m4a"
  variants mp4 "$name.m4a" "$work/a.m4a"
}
m4a aac-44k-2ch-3s 3 44100 2 -c:a aac -b:a 64k
m4a aac-44k-2ch-3s-faststart 3 44100 2 -c:a aac -b:a 64k -movflags +faststart
m4a aac-8k-1ch-tiny 0.05 8000 1 -c:a aac
m4a aac-48k-6ch-tiny 0.05 48000 6 -c:a aac
m4a alac-44k-2ch-tiny 0.05 44100 2 -c:a alac
m4a alac-96k-1ch-tiny 0.05 96000 1 -c:a alac
m4a aac-encrypted-tiny 0.05 44100 2 -c:a aac -encryption_scheme cenc-aes-ctr \
  -encryption_key 00112233445566778899aabbccddeeff -encryption_kid 00112233445566778899aabbccddeeff
synth "$work/a.wav" 0.2 44100 2 -b 16
ffmpeg -v error -i "$work/a.wav" -f lavfi -i color=size=32x24:duration=0.2 -c:a aac -c:v mpeg4 -shortest \
  -f mp4 -y "$work/film.mp4"
variants mp4 "film.m4a" "$work/film.mp4"
ffmpeg -v error -f lavfi -i color=size=32x24:duration=0.2 -c:v mpeg4 -f mp4 -y "$work/silent.mp4"
variants mp4 "silent-film.m4a" "$work/silent.mp4"
ffmpeg -v error -i "$work/a.wav" -c:a aac -f adts -y "$work/a.aac"
variants mp4 "adts.m4a" "$work/a.aac"

# INI: the settings store's Config.ini, then spellings and values it must survive.
ini() { printf '%b' "$2" >"$out/ini/seed-$1.ini"; }
config='[OUTPUT]\nOutputFormat=2\nDesDir=/home/user/Music/\n\n[WAV]\nSubFormat=1\nFreq=0\nChannel=0\n\n[MP3]\nLameBits=11\nLameChannel=0\nFreq=0\n'
ini config "$config"
ini config-crlf "${config//\\n/\\r\\n}"
ini config-no-final-break "${config%\\n}"
ini lower-case '[output]\noutputformat=1\ndesdir=/tmp/out/\n[wav]\nsubformat=0\nfreq=8\nchannel=6\n'
ini comments '; written by hand\n# another comment\n[OUTPUT] ; trailing\nOutputFormat = 1 ; not a comment\n\n  [ WAV ]  \n  Freq\t=\t3  \n'
ini quoted '[OUTPUT]\nDesDir="  /spaced/  "\nOutputFormat='"'"'2'"'"'\n[MP3]\nLameBits="\n'
ini odd-numbers '[WAV]\nSubFormat=-1\nFreq=99999999999\nChannel=0x10\n[MP3]\nLameBits=+5\nLameChannel=  12abc\nFreq=\n'
ini duplicates '[MP3]\nLameBits=1\nLameBits=2\n[MP3]\nLameBits=3\n[mp3]\nlamebits=4\n'
ini before-sections 'OutputFormat=1\nstray line\n=no name\n[OUTPUT\n[OUTPUT]x]\nDesDir=a=b\n'
ini utf8-bom '\xef\xbb\xbf[OUTPUT]\r\nDesDir=/home/\xc3\xa9t\xc3\xa9/Musique/\r\n'
ini nul-byte '[OUTPUT]\nDesDir=/a\0/b\nOutputFormat=1\0\n'
ini cr-only '[OUTPUT]\rOutputFormat=1\r[WAV]\rFreq=2\r'
ini mixed-breaks '[OUTPUT]\r\nOutputFormat=1\n[WAV]\r\nFreq=2\r\r\n'
ini empty ''
ini long-line "[OUTPUT]\nDesDir=/$(head -c 3000 /dev/zero | tr '\0' 'x')/\n"

touch "$out/.complete"
echo "make-corpus: $(ls "$out/wav" | wc -l) wav, $(ls "$out/mp3" | wc -l) mp3, $(ls "$out/flac" | wc -l) flac," \
  "$(ls "$out/mp4" | wc -l) mp4, $(ls "$out/ini" | wc -l) ini seeds in $out"
