/*
 * Builds the table of test sources in formats other than WAV and MP3, and turns one entry into a
 * file. MakeSource first writes a swept-sine WAV with the case's rate, channels and sample size.
 * It then runs the case's shell command with {in} and {out} replaced by quoted paths.
 * ReferenceDecode decodes a source with the ffmpeg tool and trims the result to ffprobe's frame
 * count when that count is in frames and shorter.
 */
#include "SourceCases.h"

#include <sndfile.h>

#include <stdexcept>

namespace testaudio {

namespace {

constexpr int SndFile = 1;
constexpr int FFmpeg = 3;
// Length of every generated source. The Mp4Video command's color source lasts the same 1.7 s, and
// -shortest ends the film at the shorter stream.
constexpr double Seconds = 1.7;

// The next search starts after the inserted text, so a replacement that itself contains mark (a
// path with "{in}" in it) is not expanded again.
std::string Replaced(std::string text, const std::string& mark, const std::string& by)
{
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

} // namespace

std::vector<SourceCase> SourceCases()
{
    constexpr int Pcm16 = SF_FORMAT_PCM_16;
    constexpr int Pcm24 = SF_FORMAT_PCM_24;
    return {
        {"Flac", "a.flac", "FLAC", SndFile, true, 44100, 2, Pcm16, "flac -s -o {out} {in}"},
        // The flac tool takes more than two channels only from an extensible WAV file.
        {"Flac24Bit96kSixChannels", "a.flac", "FLAC", SndFile, true, 96000, 6, Pcm24, "sox {in} {out}"},
        {"OggVorbis", "a.ogg", "OGG", SndFile, false, 44100, 2, Pcm16, "oggenc -Q -o {out} {in}"},
        {"OggVorbis22kMono", "a.oga", "OGG", SndFile, false, 22050, 1, Pcm16, "oggenc -Q -o {out} {in}"},
        {"Opus", "a.opus", "OPUS", SndFile, false, 44100, 2, Pcm16, "opusenc --quiet {in} {out}", 48000},
        {"Aiff", "a.aiff", "AIFF", SndFile, true, 44100, 2, Pcm16, "sox {in} {out}"},
        {"Aifc11kMono", "a.aifc", "AIFF", SndFile, true, 11025, 1, Pcm16, "sox {in} -t aifc {out}"},
        {"W64", "a.w64", "W64", SndFile, true, 44100, 2, Pcm24, "sox {in} -t w64 {out}"},
        {"Rf64", "a.rf64", "RF64", SndFile, true, 44100, 2, Pcm16, "ffmpeg -v error -i {in} -rf64 always -f wav {out}"},
        {"Caf", "a.caf", "CAF", SndFile, true, 44100, 2, Pcm16, "ffmpeg -v error -i {in} -c:a pcm_s16be -f caf {out}"},
        {"Au", "a.au", "AU", SndFile, true, 44100, 2, Pcm16, "sox {in} {out}"},
        // AAC overshoots the full-scale sweep, which the filters then cut off (and say so): its
        // sources are made 3 dB lower, so that only decoding is under test.
        {"M4aAac", "a.m4a", "M4A", FFmpeg, false, 44100, 2, Pcm16,
         "ffmpeg -v error -i {in} -af volume=-3dB -c:a aac -b:a 128k {out}"},
        {"M4aAlac", "a.m4a", "M4A", FFmpeg, true, 44100, 2, Pcm16, "ffmpeg -v error -i {in} -c:a alac {out}"},
        {"M4aAlac24Bit88kMono", "a.m4a", "M4A", FFmpeg, true, 88200, 1, Pcm24, "ffmpeg -v error -i {in} -c:a alac {out}"},
        {"AdtsAac", "a.aac", "AAC", FFmpeg, false, 44100, 2, Pcm16, "ffmpeg -v error -i {in} -af volume=-3dB -c:a aac -f adts {out}"},
        {"Wma", "a.wma", "WMA", FFmpeg, false, 44100, 2, Pcm16, "ffmpeg -v error -i {in} -c:a wmav2 {out}"},
        {"Ac3", "a.ac3", "AC3", FFmpeg, false, 48000, 2, Pcm16, "ffmpeg -v error -i {in} -c:a ac3 {out}"},
        {"Eac3FiveOne", "a.eac3", "EAC3", FFmpeg, false, 48000, 6, Pcm16, "ffmpeg -v error -i {in} -c:a eac3 {out}"},
        {"MatroskaFlac", "a.mka", "MKA", FFmpeg, true, 44100, 2, Pcm16, "ffmpeg -v error -i {in} -c:a flac {out}"},
        {"WavPack", "a.wv", "WV", FFmpeg, true, 44100, 2, Pcm16, "ffmpeg -v error -i {in} -c:a wavpack {out}"},
        {"Tta", "a.tta", "TTA", FFmpeg, true, 44100, 2, Pcm16, "ffmpeg -v error -i {in} -c:a tta {out}"},
        // A film: its sound is converted, its pictures left alone.
        {"Mp4Video", "a.mp4", "MP4", FFmpeg, false, 44100, 2, Pcm16,
         "ffmpeg -v error -i {in} -f lavfi -i color=size=64x48:duration=1.7 -af volume=-3dB -c:a aac -c:v mpeg4 -shortest {out}"},
    };
}

std::string MakeSource(const SourceCase& c, const std::string& folder)
{
    const std::string out = folder + "/" + c.Name;
    const std::string in = out + ".in.wav";
    // The frame count is truncated to whole frames: 44100 Hz gives 74970 frames, and 11025 Hz
    // gives 18742 (from 18742.5).
    WriteWav(in, c.Rate, c.Channels, static_cast<std::int64_t>(c.Rate * Seconds), Signal::Sweep, c.Subformat);
    const std::string command = Replaced(Replaced(c.Command, "{in}", Quote(in)), "{out}", Quote(out));
    // Stderr is folded into the pipe that Run reads, so tool output stays out of the test log. A
    // nonzero exit, or a death by signal (Run then gives -1), throws with the full command.
    if (Run(command + " 2>&1") != 0)
        throw std::runtime_error("could not make " + out + ": " + command);
    return out;
}

SoundFile ReferenceDecode(const std::string& path, const std::string& options)
{
    SoundFile sound = DecodeWithTool(path, options);
    auto probed = ProbeWithTool(path);
    // duration_ts counts frames only when the time base is one over the decoded rate, e.g.
    // "1/48000" for Opus. Otherwise the decode is returned uncut. That includes a failed probe,
    // whose empty map makes operator[] yield empty strings.
    if (probed["time_base"] != "1/" + std::to_string(sound.Rate) || probed["duration_ts"].empty())
        return sound;
    const std::int64_t frames = std::stoll(probed["duration_ts"]);
    // The decode is only ever shortened, and Samples is cut to whole frames of interleaved
    // channels.
    if (frames < sound.Frames) {
        sound.Frames = frames;
        sound.Samples.resize(static_cast<std::size_t>(frames * sound.Channels));
    }
    return sound;
}

} // namespace testaudio
