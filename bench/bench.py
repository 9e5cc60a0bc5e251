#!/usr/bin/env python3
"""Benchmarks orlenza-convert against the tools people would use instead.

Run through bench/run.sh, which builds first. Inputs are generated once into
.bench-cache/; every command is run as a whole process under /usr/bin/time, several
rounds after a warm-up round, ours and the peers taking turns. Medians and the ratio
ours/peer are reported (the machine is shared and noisy: the ratios are what counts),
together with pass/fail for each target, and written to bench/RESULTS.md.
"""

import argparse
import datetime
import json
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BIN = ROOT / "build" / "bin"
CACHE = ROOT / ".bench-cache"
SCRATCH = CACHE / "scratch"
OUT = SCRATCH / "out"
RESULTS = ROOT / "bench" / "RESULTS.md"

ORLENZA = BIN / "orlenza-convert"
MAKE_AUDIO = BIN / "bench-make-audio"
STAGES = BIN / "bench-stages"

WAV10 = CACHE / "music-10min-44k1-stereo.wav"
MP3_10 = CACHE / "music-10min-48k-stereo-192k.mp3"
BATCH = CACHE / "batch-200x3s"
BATCH_AS_ONE = CACHE / "batch-as-one-file.wav"
TAGGED = CACHE / "tagged-200x3s"
TAG_COVER = CACHE / "tag-cover.png"
WAV60 = CACHE / "music-60min-44k1-stereo.wav"
# The 10-minute music as FLAC (the flac tool, level 5) and as M4A (FFmpeg's AAC, 192 kbit/s),
# and 1,000 names of a 4-minute FLAC and M4A file for probing.
FLAC10 = CACHE / "music-10min-44k1-stereo.flac"
M4A10 = CACHE / "music-10min-44k1-stereo-192k.m4a"
PROBE_DIR = CACHE / "probe-1000"
PROBE_FILES = 1000
BATCH_FILES = 200
# The list job: a list of 100,000 relative paths (hard links to a few tiny WAV files, in
# folders of 1,000) whose outputs are all there already, so --skip-existing leaves every
# one out and the run is the reading, probing and queueing of the list and its report.
LIST_TREE = CACHE / "list-tree"
LIST_PATHS = 100_000
LIST_SMALL = 10_000

# Our runs besides the default (every core: segment-parallel encoding, a file per core).
ONE_ENCODER = "ours, --encoder-threads 1"
EIGHT_ENCODERS = "ours, --encoder-threads 8"
ONE_FILE = "ours, -j 1"
ONE_CORE = "ours on 1 core"
NO_TAGS = "ours, --no-tags"
FROM_M4A = "ours, M4A source"
FROM_WAV = "ours, WAV source"
FFMPEG_FLAC = "ffmpeg, FLAC source"
FFMPEG_M4A = "ffmpeg, M4A source"
NOT_NORMALISED = "ours, not normalised"
LOUDNORM = "ffmpeg loudnorm, two passes"
# The loudness job's target: the measuring pass adds at most this share of the
# conversion's own wall time.
ANALYSIS_LIMIT = 0.35
XARGS_JOBS = 2
FFMPEG_XARGS = f"ffmpeg, xargs -P {XARGS_JOBS}"

MiB = 1024 * 1024
RSS_LIMIT = 64 * MiB
# Peak RSS varies by a few pages from run to run; "flat" allows for that, no more.
RSS_FLAT_TOLERANCE = 1 * MiB

# The same work for every tool: the 7000 Hz low-pass and 100 Hz high-pass (2-pole
# Butterworth in SoX and FFmpeg alike), channels before rate as our chain does, SoX-quality
# resampling (libsoxr in FFmpeg), no dither, CBR at quality 9 in plain stereo without the
# bit reservoir, as our encoder library is configured.
FILTERS = "lowpass=f=7000,highpass=f=100"
FFMPEG = ["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"]
FFMPEG_MP3 = ["-c:a", "libmp3lame", "-b:a", "128k", "-compression_level", "9",
              "-joint_stereo", "0", "-reservoir", "0"]
LOUDNORM_FILTER = "loudnorm=I=-16:TP=-1:LRA=20"
LAME_128 = "lame --silent -q 9 -b 128 --cbr -m s --nores"
# The same filters ahead of the Xiph encoders, by SoX in a pipe; Opus takes 48 kHz, to which
# our automatic rate raises 44.1 kHz with SoX's rate effect, as the pipe does.
SOX_FILTERED = "sox -D {source} -t wav - {rate}lowpass 7000 highpass 100"
# What each format is measured against, and how much slower than it we may be.
XIPH_PEERS = {"flac": "sox → flac", "opus": "sox → opusenc", "vorbis": "sox → oggenc"}
XIPH_LIMIT = 1.2


class Command:
    """One measured command: argv run under /usr/bin/time, or a shell line."""

    def __init__(self, tool, argv=None, shell=None, expect=1, use_scratch_home=False, slow=False):
        self.tool = tool
        # A slow command (a peer's loop of 200 processes) runs in the first rounds only and
        # not in the warm-up: its own length evens out the noise, and its first file warms it.
        self.slow = slow
        self.argv = argv
        self.shell = shell
        self.expect = expect  # output files the run must leave in OUT
        self.use_scratch_home = use_scratch_home

    def text(self):
        if self.shell:
            return self.shell
        return " ".join(shlex.quote(str(a)) for a in self.argv)


class Stage:
    """One pipeline stage run alone by bench-stages; it times itself."""

    def __init__(self, name, args, label):
        self.tool = name
        self.args = args
        self.label = label

    def text(self):
        return " ".join(shlex.quote(str(a)) for a in [STAGES.name] + self.args)


def rel(path):
    return os.path.relpath(path, Path.cwd())


def ours(*options, source, tool="ours", cores=None):
    """orlenza-convert; on the first `cores` cores only (taskset) when given."""
    pinned = ["taskset", "-c", f"0-{cores - 1}"] if cores else []
    return Command(tool, [*pinned, ORLENZA, "-q", *options, "-o", OUT, source],
                   expect=BATCH_FILES if source in (BATCH, TAGGED) else 1, use_scratch_home=True)


def q(path):
    return shlex.quote(str(path))


def loop(body):
    return f'for f in {q(BATCH)}/*.wav; do b=${{f##*/}}; b=${{b%.wav}}; {body} || exit 1; done'


def listed(paths, tool):
    """orlenza-convert over the first `paths` paths of the list job's list; fails unless its
    report's summary says every one was left out."""
    report = SCRATCH / "list-report.jsonl"
    return Command(tool, shell=f"cd {q(LIST_TREE)} && {q(ORLENZA)} -q -f wav --keep-tree --skip-existing"
                               f" --files-from paths-{paths} -o out --report {q(report)}"
                               f" && tail -n 1 {q(report)} | grep -q '\"skipped\":{paths}}}'",
                   expect=0, use_scratch_home=True)


def xiph_job(name, what, options, rate, encoder):
    """The 10-minute WAV into one of FLAC, Opus and Vorbis: ours against the format's own
    encoder fed by SoX with the same effects in a pipe."""
    return {
        "title": f"WAV 44.1 kHz stereo 10 min → {what}, with the filters",
        "commands": [
            ours(*options, source=WAV10),
            Command(XIPH_PEERS[name], shell=SOX_FILTERED.format(source=q(WAV10), rate=rate) + " | " + encoder),
        ],
    }


def jobs():
    mp3_auto = ["-f", "mp3", "-b", "128", "-r", "auto", "-c", "auto"]
    wav_mono_22k = ["-f", "wav", "--bits", "16", "-r", "22050", "-c", "mono"]
    wav_22k = ["-f", "wav", "--bits", "16", "-r", "22050", "-c", "auto"]
    soxr = "aresample=22050:resampler=soxr"
    return {
        "wav2mp3": {
            "title": "WAV 44.1 kHz stereo 10 min → MP3 128 kbit/s, automatic rate and channels",
            "commands": [
                ours(*mp3_auto, source=WAV10),
                ours(*mp3_auto, "--encoder-threads", "1", source=WAV10, tool=ONE_ENCODER),
                ours(*mp3_auto, source=WAV10, tool=ONE_CORE, cores=1),
                ours(*mp3_auto, "--encoder-threads", "8", source=WAV10, tool=EIGHT_ENCODERS),
                Command("ffmpeg", FFMPEG + ["-i", WAV10, "-af", FILTERS] + FFMPEG_MP3 + [OUT / "out.mp3"]),
                Command("sox → lame", shell=f"sox -D {q(WAV10)} -t wav - lowpass 7000 highpass 100"
                                            f" | {LAME_128} - {q(OUT / 'out.mp3')}"),
            ],
            "stages": [
                Stage("decode", ["decode", WAV10, "mp3"], "our libsndfile reader (ReadSndFile) into a drained ring"),
                Stage("effects", ["effects", WAV10, "mp3", "44100", "2"],
                      "the SoX chain RunEffects builds (low-pass, high-pass), fed from memory"),
                Stage("encode", ["encode", WAV10, "mp3", "44100", "2", OUT / "stage.mp3"],
                      "our EncodeMp3 fed from memory through its ring"),
                Stage("lame", ["lame", WAV10, "44100", "2", "128", OUT / "lame.mp3"],
                      "lame_enc.so (libmp3lame) alone on the same PCM, no ring, no effects"),
            ],
            "references": [
                Command("lame CLI alone", shell=f"{LAME_128} {q(WAV10)} {q(OUT / 'out.mp3')}"),
                Command("sox CLI chain alone", shell=f"sox {q(WAV10)} -n lowpass 7000 highpass 100", expect=0),
            ],
        },
        "sources": {
            "title": "FLAC and M4A (AAC) 44.1 kHz stereo 10 min → MP3 128 kbit/s, automatic rate and channels "
                     "(\"ours\": the FLAC source; the same music as WAV for comparison)",
            "commands": [
                ours(*mp3_auto, source=FLAC10),
                ours(*mp3_auto, source=M4A10, tool=FROM_M4A),
                ours(*mp3_auto, source=WAV10, tool=FROM_WAV),
                Command(FFMPEG_FLAC, FFMPEG + ["-i", FLAC10, "-af", FILTERS] + FFMPEG_MP3 + [OUT / "out.mp3"]),
                Command(FFMPEG_M4A, FFMPEG + ["-i", M4A10, "-af", FILTERS] + FFMPEG_MP3 + [OUT / "out.mp3"]),
            ],
            "stages": [
                Stage("decode FLAC", ["decode", FLAC10, "mp3"], "our libsndfile reader into a drained ring"),
                Stage("decode M4A", ["decode", M4A10, "mp3"], "our FFmpeg reader into a drained ring"),
                Stage("probe", ["probe", PROBE_DIR],
                      f"ProbeEntry on {PROBE_FILES} files, half a 4-min FLAC, half a 4-min M4A (hard links)"),
            ],
        },
        "mp3wav": {
            "title": "MP3 48 kHz stereo 192 kbit/s 10 min → WAV 16-bit 22050 Hz mono",
            "commands": [
                ours(*wav_mono_22k, source=MP3_10),
                Command("ffmpeg", FFMPEG + ["-i", MP3_10, "-af",
                                            f"pan=mono|c0=0.5*c0+0.5*c1,{soxr},{FILTERS}",
                                            "-c:a", "pcm_s16le", OUT / "out.wav"]),
                Command("sox", shell=f"sox -D {q(MP3_10)} -b 16 {q(OUT / 'out.wav')} channels 1 rate 22050"
                                     " lowpass 7000 highpass 100"),
            ],
        },
        "wavwav": {
            "title": "WAV 44.1 kHz stereo 10 min → WAV 16-bit 22050 Hz stereo",
            "commands": [
                ours(*wav_22k, source=WAV10),
                Command("ffmpeg", FFMPEG + ["-i", WAV10, "-af", f"{soxr},{FILTERS}",
                                            "-c:a", "pcm_s16le", OUT / "out.wav"]),
                Command("sox", shell=f"sox -D {q(WAV10)} -b 16 {q(OUT / 'out.wav')} rate 22050"
                                     " lowpass 7000 highpass 100"),
            ],
        },
        "flac": xiph_job("flac", "FLAC level 5 (16-bit)", ["-f", "flac", "--flac-level", "5", "--bits", "16"],
                         "", f"flac --silent -5 -f -o {q(OUT / 'out.flac')} -"),
        "opus": xiph_job("opus", "Opus 64 kbit/s at 48 kHz", ["-f", "opus", "-b", "64"],
                         "rate 48000 ", f"opusenc --quiet --bitrate 64 - {q(OUT / 'out.opus')}"),
        "vorbis": xiph_job("vorbis", "Ogg Vorbis 128 kbit/s nominal", ["-f", "ogg", "-b", "128"],
                           "", f"oggenc --quiet -b 128 -o {q(OUT / 'out.ogg')} -"),
        "batch": {
            "title": f"{BATCH_FILES} WAV files of 3 s → MP3 128 kbit/s "
                     "(ours: one process; peers: one process per file)",
            "commands": [
                ours(*mp3_auto, source=BATCH),
                ours(*mp3_auto, "-j", "1", source=BATCH, tool=ONE_FILE),
                ours(*mp3_auto, source=BATCH, tool=ONE_CORE, cores=1),
                Command(FFMPEG_XARGS, shell=f"ls {q(BATCH)}/*.wav | xargs -P {XARGS_JOBS} -I{{}} sh -c "
                        + shlex.quote(" ".join(FFMPEG) + ' -i "$1" -af ' + FILTERS + " " + " ".join(FFMPEG_MP3)
                                      + f' {q(OUT)}/"$(basename "$1" .wav).mp3"') + " sh {}",
                        expect=BATCH_FILES),
                Command("ffmpeg", shell=loop(
                    " ".join(FFMPEG) + f' -i "$f" -af {FILTERS} ' + " ".join(FFMPEG_MP3) + f' {q(OUT)}/"$b.mp3"'),
                    expect=BATCH_FILES, slow=True),
                Command("sox → lame", shell=loop(
                    f'sox -D "$f" -t wav - lowpass 7000 highpass 100 | {LAME_128} - {q(OUT)}/"$b.mp3"'),
                    expect=BATCH_FILES, slow=True),
            ],
            # The same 600 s of audio as one file, for the per-file overhead.
            "as_one": [
                ours(*mp3_auto, source=BATCH_AS_ONE),
                Command("ffmpeg", FFMPEG + ["-i", BATCH_AS_ONE, "-af", FILTERS] + FFMPEG_MP3
                        + [OUT / "out.mp3"]),
                Command("sox → lame", shell=f"sox -D {q(BATCH_AS_ONE)} -t wav - lowpass 7000 highpass 100"
                                            f" | {LAME_128} - {q(OUT / 'out.mp3')}"),
            ],
        },
        "list": {
            "title": f"--files-from: reading and queueing a list of {LIST_PATHS:,} paths (every output there "
                     "already, --skip-existing, --keep-tree, a report)",
            "commands": [
                listed(LIST_PATHS, "ours"),
                listed(LIST_SMALL, f"ours, {LIST_SMALL:,} paths"),
            ],
        },
        "tags": {
            "title": f"{BATCH_FILES} tagged MP3 files of 3 s (every field and a cover) → MP3 128 kbit/s, "
                     "tags carried and left out",
            "commands": [
                ours(*mp3_auto, source=TAGGED),
                ours(*mp3_auto, "--no-tags", source=TAGGED, tool=NO_TAGS),
            ],
        },
        "loudness": {
            "title": "WAV 44.1 kHz stereo 10 min → MP3 128 kbit/s normalised to -16 LUFS, true peak -1 dBTP",
            "commands": [
                ours(*mp3_auto, "--loudness", "-16", "--true-peak", "-1", source=WAV10),
                ours(*mp3_auto, source=WAV10, tool=NOT_NORMALISED),
                # What ffmpeg-normalize does: loudnorm measures, then applies one linear gain
                # with the measured values (loudnorm works at 192 kHz; the output is set back).
                Command(LOUDNORM, shell=(
                    f"m=$({' '.join(FFMPEG[:-1])} -v info -i {q(WAV10)} -af {FILTERS},{LOUDNORM_FILTER}:print_format=json"
                    " -f null - 2>&1 | sed -n '/^{/,/^}/p') &&"
                    " set -- $(echo \"$m\" | jq -r '.input_i, .input_tp, .input_lra, .input_thresh, .target_offset') &&"
                    f" {' '.join(FFMPEG)} -i {q(WAV10)} -af {FILTERS},{LOUDNORM_FILTER}"
                    ":measured_I=$1:measured_TP=$2:measured_LRA=$3:measured_thresh=$4:offset=$5:linear=true"
                    f" -ar 44100 {' '.join(FFMPEG_MP3)} {q(OUT / 'out.mp3')}")),
            ],
        },
    }


# ---- inputs ---------------------------------------------------------------------------

def run_quiet(argv, **kwargs):
    subprocess.run([str(a) for a in argv], check=True, stdout=subprocess.DEVNULL, **kwargs)


def make_wav(path, seconds, rate, seed):
    if path.exists():
        return
    print(f"bench: generating {rel(path)} ({seconds} s)", flush=True)
    part = path.with_suffix(".part.wav")
    run_quiet([MAKE_AUDIO, part, seconds, rate, 2, seed])
    part.rename(path)


def make_inputs(long_check):
    CACHE.mkdir(exist_ok=True)
    make_wav(WAV10, 600, 44100, 1)
    if not MP3_10.exists():
        print(f"bench: generating {rel(MP3_10)} with lame", flush=True)
        source = CACHE / "mp3-source.part.wav"
        run_quiet([MAKE_AUDIO, source, 600, 48000, 2, 2])
        part = CACHE / "mp3.part.mp3"
        run_quiet(["lame", "--silent", "-b", "192", "--cbr", "--resample", "48", source, part])
        source.unlink()
        part.rename(MP3_10)
    if not BATCH.is_dir() or len(list(BATCH.glob("*.wav"))) != BATCH_FILES:
        print(f"bench: generating {BATCH_FILES} files into {rel(BATCH)}", flush=True)
        part = CACHE / "batch.part"
        shutil.rmtree(part, ignore_errors=True)
        part.mkdir()
        for i in range(1, BATCH_FILES + 1):
            run_quiet([MAKE_AUDIO, part / f"song{i:03d}.wav", 3, 44100, 2, 1000 + i])
        shutil.rmtree(BATCH, ignore_errors=True)
        part.rename(BATCH)
        BATCH_AS_ONE.unlink(missing_ok=True)
    if not BATCH_AS_ONE.exists():
        part = CACHE / "as-one.part.wav"
        run_quiet(["sox", *sorted(BATCH.glob("*.wav")), part])
        part.rename(BATCH_AS_ONE)
    if not TAGGED.is_dir() or len(list(TAGGED.glob("*.mp3"))) != BATCH_FILES:
        print(f"bench: tagging {BATCH_FILES} MP3 files into {rel(TAGGED)} with ffmpeg", flush=True)
        run_quiet(FFMPEG + ["-f", "lavfi", "-i", "testsrc=size=300x300:duration=0.04", "-frames:v", "1",
                            TAG_COVER])
        part = CACHE / "tagged.part"
        shutil.rmtree(part, ignore_errors=True)
        part.mkdir()
        for i, wav in enumerate(sorted(BATCH.glob("*.wav")), start=1):
            tags = {"title": f"Song {i} ソング", "artist": "The Artist", "album": "The Album",
                    "album_artist": "The Album Artist", "track": f"{i}/{BATCH_FILES}", "disc": "1/1",
                    "date": "2024-03-01", "genre": "Jazz", "comment": "Made for the bench", "composer": "Composer"}
            metadata = [a for k, v in tags.items() for a in ("-metadata", f"{k}={v}")]
            run_quiet(FFMPEG + ["-i", wav, "-i", TAG_COVER, "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                                "-disposition:v", "attached_pic", "-c:a", "libmp3lame", "-b:a", "128k",
                                "-id3v2_version", "3", *metadata, part / f"{wav.stem}.mp3"])
        shutil.rmtree(TAGGED, ignore_errors=True)
        part.rename(TAGGED)
    if not FLAC10.exists():
        print(f"bench: generating {rel(FLAC10)} and {rel(M4A10)}", flush=True)
        part = CACHE / "flac.part.flac"
        run_quiet(["flac", "-s", "-f", "-o", part, WAV10])
        part.rename(FLAC10)
    if not M4A10.exists():
        part = CACHE / "m4a.part.m4a"
        run_quiet(FFMPEG + ["-i", WAV10, "-c:a", "aac", "-b:a", "192k", part])
        part.rename(M4A10)
    if not PROBE_DIR.is_dir() or len(list(PROBE_DIR.iterdir())) != PROBE_FILES:
        print(f"bench: making {PROBE_FILES} files to probe in {rel(PROBE_DIR)}", flush=True)
        part = CACHE / "probe.part"
        shutil.rmtree(part, ignore_errors=True)
        part.mkdir()
        song = CACHE / "song-4min.part.wav"
        run_quiet(["sox", WAV10, song, "trim", "0", "240"])
        run_quiet(["flac", "-s", "-f", "-o", part / "song.flac", song])
        run_quiet(FFMPEG + ["-i", song, "-c:a", "aac", "-b:a", "192k", part / "song.m4a"])
        song.unlink()
        for i in range(PROBE_FILES):
            kind = "flac" if i % 2 == 0 else "m4a"
            if i >= 2:
                os.link(part / f"song.{kind}", part / f"song{i:04d}.{kind}")
        (part / "song.flac").rename(part / "song0000.flac")
        (part / "song.m4a").rename(part / "song0001.m4a")
        shutil.rmtree(PROBE_DIR, ignore_errors=True)
        part.rename(PROBE_DIR)
    if long_check:
        make_wav(WAV60, 3600, 44100, 3)


def make_list_tree():
    if (LIST_TREE / f"paths-{LIST_PATHS}").exists():
        return
    print(f"bench: linking {LIST_PATHS:,} files and their outputs into {rel(LIST_TREE)}", flush=True)
    part = CACHE / "list-tree.part"
    shutil.rmtree(part, ignore_errors=True)
    part.mkdir()
    paths = []
    for i in range(LIST_PATHS):
        folder = f"in/{i // 1000:03d}"
        if i % 1000 == 0:
            (part / folder).mkdir(parents=True)
            (part / "out" / folder).mkdir(parents=True)
        if i % 20000 == 0:  # a file takes 65,000 links at most
            seed = part / f"seed-{i // 20000}.wav"
            run_quiet([MAKE_AUDIO, seed, 0.05, 8000, 1, 7])
        path = f"{folder}/{i:06d}.wav"
        os.link(seed, part / path)
        os.link(seed, part / "out" / path)
        paths.append(path + "\n")
    (part / f"paths-{LIST_SMALL}").write_text("".join(paths[:LIST_SMALL]))
    (part / f"paths-{LIST_PATHS}").write_text("".join(paths))
    shutil.rmtree(LIST_TREE, ignore_errors=True)
    part.rename(LIST_TREE)


# ---- measuring ------------------------------------------------------------------------

def clear_output():
    shutil.rmtree(OUT, ignore_errors=True)
    OUT.mkdir(parents=True)


def environment(scratch_home):
    env = dict(os.environ)
    if scratch_home:
        # A Config.ini of its own: the user's settings are neither read nor touched.
        env["XDG_CONFIG_HOME"] = str(SCRATCH / "config")
        env["HOME"] = str(SCRATCH / "home")
        (SCRATCH / "home").mkdir(parents=True, exist_ok=True)
    env["LC_ALL"] = "C"
    return env


def measure(command):
    """Wall (taken here, around /usr/bin/time), user+sys CPU and peak RSS of one run."""
    clear_output()
    stats = SCRATCH / "time.txt"
    argv = [str(a) for a in command.argv] if command.argv else ["sh", "-c", command.shell]
    timed = ["/usr/bin/time", "-f", "%U %S %M", "-o", str(stats)] + argv
    start = time.perf_counter()
    done = subprocess.run(timed, env=environment(command.use_scratch_home),
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"bench: failed ({done.returncode}): {command.text()}\n{done.stderr}")
    user, system, rss_kb = stats.read_text().split()[-3:]
    written = [p for p in OUT.iterdir() if p.stat().st_size > 0]
    if len(written) != command.expect:
        sys.exit(f"bench: expected {command.expect} output files, found {len(written)}: {command.text()}")
    return {"wall": wall, "cpu": float(user) + float(system), "rss": int(rss_kb) * 1024}


def measure_stage(stage):
    clear_output()
    done = subprocess.run([str(STAGES)] + [str(a) for a in stage.args], capture_output=True, text=True,
                          env=environment(False))
    if done.returncode != 0:
        sys.exit(f"bench: stage failed: {stage.text()}\n{done.stderr}")
    report = json.loads(done.stdout)
    return {"wall": report["wall"], "cpu": report["cpu"]}


SPIN = "import time\nend = time.perf_counter() + {0}\nwhile time.perf_counter() < end: pass"


def free_cores(seconds=0.4):
    """How many cores two busy processes actually get right now: other tenants of a shared
    machine take the rest, and a pipeline on two threads feels that more than one thread."""
    start = time.perf_counter()
    spinners = [subprocess.Popen([sys.executable, "-c", SPIN.format(seconds)]) for _ in range(2)]
    cpu = 0.0
    for spinner in spinners:
        _, _, usage = os.wait4(spinner.pid, 0)
        spinner.returncode = 0  # reaped here
        cpu += usage.ru_utime + usage.ru_stime
    return cpu / (time.perf_counter() - start)


def median(samples, key):
    return statistics.median(s[key] for s in samples)


def run_rounds(selected, runs, slow_runs):
    """Round 0 is the warm-up. Within a round every job runs each of its commands once;
    the order of the commands rotates from round to round so no tool always goes first."""
    results = {}
    for name, job in selected.items():
        results[name] = {key: {c.tool: [] for c in job.get(key, [])}
                         for key in ("commands", "stages", "references", "as_one")}
    cores = []
    for round_index in range(runs + 1):
        label = "warm-up" if round_index == 0 else f"round {round_index}/{runs}"
        print(f"bench: {label}", flush=True)
        if round_index > 0:
            cores.append(free_cores())
        for name, job in selected.items():
            for key in ("commands", "as_one", "references", "stages"):
                items = job.get(key, [])
                if not items:
                    continue
                shift = round_index % len(items)
                for item in items[shift:] + items[:shift]:
                    if getattr(item, "slow", False) and not 1 <= round_index <= slow_runs:
                        continue
                    sample = measure_stage(item) if key == "stages" else measure(item)
                    if round_index > 0:
                        results[name][key][item.tool].append(sample)
    return results, cores


# ---- report ---------------------------------------------------------------------------

def tool_version(argv):
    try:
        text = subprocess.run(argv, capture_output=True, text=True).stdout or ""
        return text.strip().splitlines()[0] if text.strip() else "?"
    except OSError:
        return "not installed"


def package_versions():
    names = ["libsndfile1", "libmpg123-0", "libsox3", "libmp3lame0", "libsoxr0", "libflac12", "libopus0",
             "libvorbisenc2", "ffmpeg", "sox", "lame", "flac", "opus-tools", "vorbis-tools"]
    text = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version}\\n"] + names,
                          capture_output=True, text=True).stdout
    return ", ".join(line for line in text.splitlines() if line.strip())


def machine():
    model = "?"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return model, os.cpu_count()


def seconds(value):
    return f"{value:.3f} s"


def mib(value):
    return f"{value / MiB:.1f} MiB"


def verdict(ok):
    return "PASS" if ok else "FAIL"


def report(selected, results, runs, long_result, started, load_before, cores):
    lines = []
    model, cores_total = machine()
    lines += [
        "# Benchmark results",
        "",
        f"Written by `./bench/run.sh` on {started:%Y-%m-%d %H:%M} (local time). "
        f"Medians of {runs} runs after a warm-up round; commands took turns.",
        "",
        f"- Machine: {model}, {cores_total} cores, {platform.system()} {platform.release()}; "
        f"load average {load_before} before, {' '.join(f'{x:.2f}' for x in os.getloadavg())} after "
        "(shared machine: read the ratios, not the absolute times).",
        f"- Cores that two busy processes got at the start of each round: "
        f"{', '.join(f'{c:.2f}' for c in cores)} of {cores_total}. Below 2, other tenants were busy: our "
        "three-thread pipeline then loses more of its overlap than a one-thread peer loses speed.",
        f"- {tool_version([str(ORLENZA), '--version'])} (build/, RelWithDebInfo)",
        f"- {tool_version(['ffmpeg', '-version'])}",
        f"- {tool_version(['sox', '--version'])}; {tool_version(['lame', '--version'])}",
        f"- {tool_version(['flac', '--version'])}; {tool_version(['opusenc', '--version'])}; "
        f"{tool_version(['oggenc', '--version'])}",
        f"- Packages: {package_versions()}",
        "",
        "Inputs, generated by `bench-make-audio` (chords of decaying tones with harmonics, panned, over "
        "low noise, with a silent gap every 15–30 s) into `.bench-cache/`:",
        "",
        f"- {WAV10.name}: 10 min, 44.1 kHz stereo 16-bit, {WAV10.stat().st_size / MiB:.0f} MiB",
        f"- {MP3_10.name}: 10 min, 48 kHz stereo, 192 kbit/s CBR, made with `lame --resample 48`, "
        f"{MP3_10.stat().st_size / MiB:.1f} MiB",
        f"- {TAGGED.name}/: the same {BATCH_FILES} files as MP3 128 kbit/s with ten tag fields and a cover, "
        "tagged by ffmpeg (ID3v2.3)" if TAGGED.is_dir() else "",
        f"- {BATCH.name}/: {BATCH_FILES} files of 3 s, 44.1 kHz stereo 16-bit; {BATCH_AS_ONE.name}: "
        "the same files joined by `sox`",
        f"- {WAV60.name}: 60 min, 44.1 kHz stereo 16-bit, 606 MiB, for the RSS check only "
        "(made on the first run that needs it; `--skip-long` skips it)",
        "",
        "Wall time is taken by the harness around `/usr/bin/time`, which gives user+sys CPU "
        "and peak RSS (`%U %S %M`; for a shell pipe or loop: CPU of all its processes, RSS of "
        "the largest one). Ratios are ours/peer of the medians: below 1 means we are faster.",
        "",
    ]

    targets = []
    scaling = []  # (what, wall on one core, wall on every core, CPU of its stages or None)
    for name, job in selected.items():
        r = results[name]
        commands = r["commands"]
        ours_samples = commands["ours"]
        lines += [f"## {job['title']}", "", "| tool | runs | wall | CPU | peak RSS | wall ours/tool | CPU ours/tool |",
                  "|---|---|---|---|---|---|---|"]
        for tool, samples in commands.items():
            if not samples:
                continue  # a slow peer left out with --slow-runs 0
            wall, cpu, rss = median(samples, "wall"), median(samples, "cpu"), median(samples, "rss")
            ratio_wall = median(ours_samples, "wall") / wall
            ratio_cpu = median(ours_samples, "cpu") / cpu
            ratios = ("", "") if tool == "ours" else (f"{ratio_wall:.2f}", f"{ratio_cpu:.2f}")
            lines.append(f"| {tool} | {len(samples)} | {seconds(wall)} | {seconds(cpu)} | {mib(rss)} | {ratios[0]} | {ratios[1]} |")
        lines.append("")

        if r["references"]:
            lines += ["Peer CLI tools on parts of the work (whole processes, for reference):", "",
                      "| command | wall | CPU |", "|---|---|---|"]
            for tool, samples in r["references"].items():
                lines.append(f"| {tool} | {seconds(median(samples, 'wall'))} | {seconds(median(samples, 'cpu'))} |")
            lines.append("")

        if r["stages"]:
            lines += ["Our stages alone (`build/bin/bench-stages`; each times only its stage, "
                      "its input having been prepared in memory first):", "",
                      "| stage | what runs | wall | CPU |", "|---|---|---|---|"]
            for stage in job["stages"]:
                samples = r["stages"][stage.tool]
                lines.append(f"| {stage.tool} | {stage.label} | {seconds(median(samples, 'wall'))} | "
                             f"{seconds(median(samples, 'cpu'))} |")
            lines.append("")

        if name == "wav2mp3":
            lines += ["Round by round (wall; free cores as measured at the start of the round):", "",
                      f"| round | free cores | ours | {ONE_ENCODER} | ffmpeg | sox → lame | encode stage alone |",
                      "|---|---|---|---|---|---|---|"]
            for i, free in enumerate(cores):
                row = [seconds(commands[t][i]["wall"]) for t in ("ours", ONE_ENCODER, "ffmpeg", "sox → lame")]
                row.append(seconds(r["stages"]["encode"][i]["wall"]))
                lines.append(f"| {i + 1} | {free:.2f} | " + " | ".join(row) + " |")
            lines.append("")

        if name in XIPH_PEERS:
            ours_wall = median(ours_samples, "wall")
            peer = median(commands[XIPH_PEERS[name]], "wall")
            targets.append((f"{job['title'].split(',')[0]}: wall ≤ {XIPH_LIMIT} × {XIPH_PEERS[name]}",
                            f"{ours_wall / peer:.2f} × ({seconds(ours_wall)} vs {seconds(peer)})",
                            f"{XIPH_LIMIT:.2f}", ours_wall <= XIPH_LIMIT * peer))

        if name in ("wav2mp3", "mp3wav", "wavwav", *XIPH_PEERS):
            rss = median(ours_samples, "rss")
            targets.append((f"{name}: peak RSS of orlenza-convert ≤ 64 MiB", mib(rss), "64 MiB", rss <= RSS_LIMIT))

        if name == "wav2mp3":
            ours_wall = median(ours_samples, "wall")
            ours_cpu = median(ours_samples, "cpu")
            ff = median(commands["ffmpeg"], "wall")
            sl = median(commands["sox → lame"], "wall")
            targets.append(("WAV → MP3: wall ≤ 0.75 × FFmpeg", f"{ours_wall / ff:.2f} × ({seconds(ours_wall)} vs {seconds(ff)})",
                            "0.75", ours_wall <= 0.75 * ff))
            targets.append(("WAV → MP3: wall ≤ 1.0 × SoX → LAME pipe", f"{ours_wall / sl:.2f} × ({seconds(sl)})",
                            "1.00", ours_wall <= sl))
            pipeline = ["decode", "effects", "encode"]
            walls = {s: median(r["stages"][s], "wall") for s in pipeline}
            cpus = {s: median(r["stages"][s], "cpu") for s in pipeline}
            slowest = max(walls.values())
            stage_cpu = sum(cpus.values())
            bound = max(slowest, stage_cpu / 2)
            targets.append(("WAV → MP3: wall ≤ 1.15 × max(slowest stage alone, stages' CPU ÷ 2)",
                            f"{ours_wall / bound:.2f} × max({seconds(slowest)}, {seconds(stage_cpu)} ÷ 2)",
                            "1.15", ours_wall <= 1.15 * bound))
            targets.append(("WAV → MP3: CPU ≤ 1.05 × stages' CPU alone (polling overhead)",
                            f"{ours_cpu / stage_cpu:.3f} × ({seconds(ours_cpu)} vs {seconds(stage_cpu)})",
                            "1.05", ours_cpu <= 1.05 * stage_cpu))
            single = median(commands[ONE_ENCODER], "wall")
            # No run can beat its own CPU time shared out over every core.
            floor = ours_cpu / cores_total
            targets.append(("WAV → MP3: wall ≤ 0.6 × our single encoder (--encoder-threads 1)",
                            f"{ours_wall / single:.2f} × ({seconds(ours_wall)} vs {seconds(single)}; "
                            f"every core busy, our CPU ÷ {cores_total} = {floor / single:.2f} ×)",
                            "0.60", ours_wall <= 0.6 * single))
            targets.append(("WAV → MP3: wall ≤ 0.4 × FFmpeg", f"{ours_wall / ff:.2f} × ({seconds(ff)})",
                            "0.40", ours_wall <= 0.4 * ff))
            rss8 = median(commands[EIGHT_ENCODERS], "rss")
            targets.append(("WAV → MP3 with 8 encoder threads (an 8-core machine): peak RSS ≤ 64 MiB",
                            mib(rss8), "64 MiB", rss8 <= RSS_LIMIT))
            # Decoding and the effects run on one thread each, however many encoders there are.
            scaling.append(("One 10-min WAV → MP3 (segment-parallel encoding)",
                            median(commands[ONE_CORE], "wall"), ours_wall, max(walls["decode"], walls["effects"])))
            if long_result:
                rss10 = median(ours_samples, "rss")
                rss60 = long_result["rss"]
                targets.append(("Peak RSS flat with length: 60-min WAV → MP3 vs 10-min",
                                f"{mib(rss60)} vs {mib(rss10)}",
                                f"≤ 10-min + {RSS_FLAT_TOLERANCE // MiB} MiB",
                                rss60 <= rss10 + RSS_FLAT_TOLERANCE))

        if name == "sources":
            flac = median(ours_samples, "wall")
            m4a = median(commands[FROM_M4A], "wall")
            wav = median(commands[FROM_WAV], "wall")
            ff_flac = median(commands[FFMPEG_FLAC], "wall")
            ff_m4a = median(commands[FFMPEG_M4A], "wall")
            targets.append(("FLAC → MP3: wall ≤ 1.1 × ours from the same music as WAV",
                            f"{flac / wav:.2f} × ({seconds(flac)} vs {seconds(wav)})", "1.10", flac <= 1.1 * wav))
            targets.append(("M4A → MP3: wall ≤ 1.1 × ours from the same music as WAV",
                            f"{m4a / wav:.2f} × ({seconds(m4a)} vs {seconds(wav)})", "1.10", m4a <= 1.1 * wav))
            targets.append(("FLAC → MP3: wall ≤ 0.5 × FFmpeg from the FLAC",
                            f"{flac / ff_flac:.2f} × ({seconds(ff_flac)})", "0.50", flac <= 0.5 * ff_flac))
            targets.append(("M4A → MP3: wall ≤ 0.5 × FFmpeg from the M4A",
                            f"{m4a / ff_m4a:.2f} × ({seconds(ff_m4a)})", "0.50", m4a <= 0.5 * ff_m4a))
            probe = median(r["stages"]["probe"], "wall") / PROBE_FILES
            targets.append((f"Probing {PROBE_FILES} FLAC/M4A files: ≤ 2 ms per file", f"{probe * 1000:.3f} ms",
                            "2 ms", probe <= 0.002))

        if name == "batch":
            lines += [f"The same 600 s of audio as one file ({rel(BATCH_AS_ONE)}), and the overhead per file "
                      f"= (batch wall − one-file wall) / {BATCH_FILES}:", "",
                      "| tool | one-file wall | per-file overhead |", "|---|---|---|"]
            for tool, samples in r["as_one"].items():
                if not commands[tool]:
                    continue
                one = median(samples, "wall")
                overhead = (median(commands[tool], "wall") - one) / BATCH_FILES
                lines.append(f"| {tool} | {seconds(one)} | {overhead * 1000:.1f} ms |")
            lines.append("")
            one = median(r["as_one"]["ours"], "wall")
            overhead = (median(ours_samples, "wall") - one) / BATCH_FILES
            targets.append((f"Batch of {BATCH_FILES}: per-file overhead ≤ 20 ms", f"{overhead * 1000:.1f} ms",
                            "20 ms", overhead <= 0.020))
            ours_wall = median(ours_samples, "wall")
            sequential = median(commands[ONE_FILE], "wall")
            xargs = median(commands[FFMPEG_XARGS], "wall")
            targets.append((f"Batch of {BATCH_FILES}: files per second, a file per core ≥ 1.8 × -j 1",
                            f"{sequential / ours_wall:.2f} × ({BATCH_FILES / ours_wall:.1f} vs "
                            f"{BATCH_FILES / sequential:.1f} files/s)", "1.80", sequential >= 1.8 * ours_wall))
            targets.append((f"Batch of {BATCH_FILES}: wall ≤ 0.5 × FFmpeg under xargs -P {XARGS_JOBS}",
                            f"{ours_wall / xargs:.2f} × ({seconds(ours_wall)} vs {seconds(xargs)})",
                            "0.50", ours_wall <= 0.5 * xargs))
            rss = median(ours_samples, "rss")
            targets.append((f"Batch of {BATCH_FILES}, a file per core: peak RSS of the largest process ≤ 64 MiB",
                            mib(rss), "64 MiB", rss <= RSS_LIMIT))
            scaling.append((f"{BATCH_FILES} files of 3 s (a file per core)", median(commands[ONE_CORE], "wall"),
                            ours_wall, None))

        if name == "list":
            whole = median(ours_samples, "wall")
            small = median(commands[f"ours, {LIST_SMALL:,} paths"], "wall")
            per_path, per_small = whole / LIST_PATHS, small / LIST_SMALL
            lines += [f"Per path: {per_path * 1e6:.0f} µs over {LIST_PATHS:,} paths, {per_small * 1e6:.0f} µs over "
                      f"{LIST_SMALL:,} (each path: made absolute, resolved against repeats, probed, its output "
                      "name built and found there, its report line written).", ""]
            targets.append((f"{LIST_PATHS:,}-path list: time per path ≤ 1.5 × that of {LIST_SMALL:,} paths "
                            "(no quadratic cost)", f"{per_path / per_small:.2f} ×", "1.50",
                            per_path <= 1.5 * per_small))

        if name == "loudness":
            normalised = median(ours_samples, "wall")
            plain = median(commands[NOT_NORMALISED], "wall")
            peer = median(commands[LOUDNORM], "wall")
            share = (normalised - plain) / plain
            lines += [f"The measuring pass (decoding, the filters and libebur128's integrated loudness and true "
                      f"peak, no encoding) adds {seconds(normalised - plain)} to the conversion's {seconds(plain)}: "
                      f"{share:.2f} × its wall time. FFmpeg's two loudnorm passes take {seconds(peer)}, "
                      f"{peer / normalised:.2f} × ours normalised.", ""]
            targets.append((f"Normalising, 10 min WAV → MP3: measuring pass ≤ {ANALYSIS_LIMIT} × the conversion "
                            "(wall, normalised − not normalised)", f"{share:.2f} × ({seconds(normalised)} vs "
                            f"{seconds(plain)})", f"{ANALYSIS_LIMIT:.2f}", share <= ANALYSIS_LIMIT))

        if name == "tags":
            tagged = median(ours_samples, "wall")
            plain = median(commands[NO_TAGS], "wall")
            cost = (tagged - plain) / BATCH_FILES
            cpu_cost = (median(ours_samples, "cpu") - median(commands[NO_TAGS], "cpu")) / BATCH_FILES
            lines += [f"Carrying the tags costs (tagged wall − untagged wall) / {BATCH_FILES} = "
                      f"{cost * 1000:.2f} ms of wall and {cpu_cost * 1000:.2f} ms of CPU per file (each file: "
                      f"ten fields and a {TAG_COVER.stat().st_size / 1024:.0f} KiB cover read with TagLib, "
                      "an ID3v2.3 tag written in front of its stream).", ""]
            targets.append((f"Tags carried, batch of {BATCH_FILES}: wall per file ≤ 5 ms over --no-tags",
                            f"{cost * 1000:.2f} ms ({seconds(tagged)} vs {seconds(plain)})", "5 ms",
                            cost <= 0.005))

    if long_result:
        lines += [f"## Peak RSS on a 60-minute WAV ({rel(WAV60)}, {WAV60.stat().st_size / MiB:.0f} MiB) → MP3 128 kbit/s",
                  "", f"One run of orlenza-convert: wall {seconds(long_result['wall'])}, CPU "
                  f"{seconds(long_result['cpu'])}, peak RSS {mib(long_result['rss'])}.", ""]

    if scaling:
        lines += scaling_section(scaling, cores_total)

    lines += ["## Targets", "", "| target | measured | limit | result |", "|---|---|---|---|"]
    for target, measured, limit, ok in targets:
        lines.append(f"| {target} | {measured} | {limit} | {verdict(ok)} |")
    lines.append("")

    lines += [
        "## Notes",
        "",
        "- The peers do the same work as ours: the same 7000 Hz low-pass and 100 Hz high-pass (2-pole "
        "Butterworth biquads in SoX and FFmpeg alike), channels mixed before the rate change, SoX-quality "
        "resampling (libsoxr in FFmpeg), no dither, and MP3 at 128 kbit/s CBR, quality 9, in plain "
        "stereo without the bit reservoir (`-joint_stereo 0 -reservoir 0`, `-m s --nores`), which is "
        "how our encoder library configures LAME.",
        "- FLAC, Opus and Vorbis: the peers are the reference encoders' command-line tools fed by `sox` "
        "with the same filters in a pipe (and, for Opus, SoX's rate effect to 48 kHz, where our automatic "
        "rate takes 44.1 kHz); ours writes through libsndfile, which calls the same libFLAC, libopus and "
        "libvorbis. `flac -5`, `opusenc --bitrate 64` and `oggenc -b 128` are the settings ours uses.",
        "- The stage limits come from `bench-stages`, which links the engine and times one stage in a "
        "process of its own, after preparing that stage's input in memory: `decode` runs our reader (`ReadSndFile` for WAV) "
        "while a second thread empties the ring; `effects` builds the chain `RunEffects` builds with "
        "memory at both ends; `encode` runs our `EncodeMp3` while a second thread feeds its ring from "
        "memory (sleeping 5 ms when the ring is full, so its wake-ups stay out of the figure); `lame` "
        "calls `lame_enc.so` alone. The slowest-stage and CPU targets use decode + effects + encode.",
        "- Per-file overhead: the batch's wall time less the wall time of the same 600 s of audio as one "
        "file, divided by the number of files; it holds process start-up for the peers' loops.",
        "- `ours` uses every core by default: a long file is encoded in segments by one encoder thread per "
        "core, and a batch runs one file per core in worker processes (each then encoding with one thread). "
        f"`{ONE_ENCODER}` is the single encoder and `{ONE_FILE}` one file at a time, as before; "
        f"`{ONE_CORE}` is the default pinned to one core; `{EIGHT_ENCODERS}` shows the memory an 8-core "
        "machine would take (its wall time here only shows the cost of more threads than cores).",
        "",
    ]
    lines += ["## Commands", "", "Paths shortened; `OUT` is the scratch output folder, emptied before each run. "
              "orlenza-convert runs with `XDG_CONFIG_HOME` and `HOME` in a scratch folder.", ""]
    for name, job in selected.items():
        for key in ("commands", "as_one", "references"):
            for c in job.get(key, []):
                lines.append(f"- {name} / {c.tool}{' (one file)' if key == 'as_one' else ''}: `{shorten(c.text())}`")
        for s in job.get("stages", []):
            lines.append(f"- {name} / stage {s.tool}: `{shorten(s.text())}`")
    lines.append("")
    return "\n".join(lines), targets


def amdahl(speedup, cores, to):
    """The speed-up on `to` cores of work that ran `speedup` times faster on `cores` cores
    than on one, taking the part that did not speed up as serial."""
    if speedup <= 1:
        return 1.0
    serial = (cores / speedup - 1) / (cores - 1)
    serial = min(max(serial, 0.0), 1.0)
    return 1 / (serial + (1 - serial) / to)


def scaling_section(scaling, cores_total):
    lines = ["## From one core to every core", "",
             f"The same command pinned to one core (`taskset -c 0`: one encoder thread, one file at a time) "
             f"and on all {cores_total}. The prediction for 8 cores takes the part that did not speed up "
             "as serial (Amdahl), and no less than the slowest stage that stays on one thread; it holds "
             "only while each of the 8 cores is as free as these were.", "",
             f"| work | 1 core | {cores_total} cores | speed-up | serial part | predicted on 8 cores |",
             "|---|---|---|---|---|---|"]
    for what, one, every, single_thread in scaling:
        speedup = one / every
        serial = (cores_total / speedup - 1) / (cores_total - 1) if speedup > 1 and cores_total > 1 else 1.0
        eight = max(one / amdahl(speedup, cores_total, 8), single_thread or 0.0)
        lines.append(f"| {what} | {seconds(one)} | {seconds(every)} | {speedup:.2f}× | "
                     f"{min(max(serial, 0.0), 1.0):.2f} | {one / eight:.2f}× ({seconds(eight)}) |")
    lines.append("")
    return lines


def shorten(text):
    return text.replace(str(OUT), "OUT").replace(str(CACHE) + "/", "").replace(str(BIN) + "/", "")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3, help="measured rounds after the warm-up (default 3)")
    parser.add_argument("--slow-runs", type=int, default=1,
                        help="measured runs of the peers' 200-process batch loops (default 1; 0 leaves them out)")
    parser.add_argument("--jobs", default="wav2mp3,sources,mp3wav,wavwav,flac,opus,vorbis,batch,tags,loudness",
                        help="comma-separated subset of wav2mp3, sources, mp3wav, wavwav, flac, opus, vorbis, batch, tags,"
                             " loudness, list (list: 100,000 paths from --files-from; not among the defaults)")
    parser.add_argument("--skip-long", action="store_true",
                        help="skip the 60-minute RSS check (its input is a 606 MiB WAV in .bench-cache/)")
    parser.add_argument("--no-build", action="store_true", help="(run.sh) do not build first")
    parser.add_argument("--output", default=str(RESULTS), help="where to write the Markdown results")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    all_jobs = jobs()
    names = [n.strip() for n in args.jobs.split(",") if n.strip()]
    unknown = [n for n in names if n not in all_jobs]
    if unknown:
        parser.error(f"unknown job(s): {', '.join(unknown)}")
    selected = {n: all_jobs[n] for n in names}
    for tool in ["ffmpeg", "sox", "lame", "flac", "opusenc", "oggenc", "jq", "/usr/bin/time"]:
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing (./scripts/install-deps.sh installs it)")
    for program in [ORLENZA, MAKE_AUDIO, STAGES]:
        if not program.exists():
            sys.exit(f"bench: {program} is missing: build first (./bench/run.sh builds)")

    long_check = not args.skip_long and "wav2mp3" in selected
    started = datetime.datetime.now()
    load_before = " ".join(f"{x:.2f}" for x in os.getloadavg())
    make_inputs(long_check)
    if "list" in selected:
        make_list_tree()
    results, cores = run_rounds(selected, args.runs, min(args.slow_runs, args.runs))

    long_result = None
    if long_check:
        print("bench: 60-minute RSS check", flush=True)
        long_result = measure(ours("-f", "mp3", "-b", "128", "-r", "auto", "-c", "auto", source=WAV60))
    clear_output()

    (CACHE / "results.json").write_text(json.dumps({"results": results, "long": long_result, "free_cores": cores},
                                                      indent=1))
    text, targets = report(selected, results, args.runs, long_result, started, load_before, cores)
    Path(args.output).write_text(text)
    print(text)
    print(f"bench: written to {rel(Path(args.output))}")
    return 0 if all(ok for *_, ok in targets) else 1


if __name__ == "__main__":
    sys.exit(main())
