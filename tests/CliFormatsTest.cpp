// FLAC, Opus, Ogg Vorbis, MP3 by quality and 48000 Hz, written by orlenza-convert and
// checked by FFmpeg's tools: what a player gets from the files.

#include "CliHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <filesystem>
#include <regex>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

// Test fixture for the format tests. Its helpers write a source WAV under dir, run the converter,
// decode a result with FFmpeg and ask ffprobe for a bit rate, so each test builds its files in dir
// and compares what the tools report.
class CliFormats : public CliHarness {
protected:
    // Writes a WAV of the given signal under dir, creating its folders first, and returns the
    // path. The length is rate × seconds truncated, so 44100 Hz for 1.3 s gives 57330 frames.
    std::string Source(const std::string& name, int rate, int channels, double seconds, Signal signal,
                       int subformat = SF_FORMAT_PCM_16) const
    {
        const std::string path = dir / name;
        fs::create_directories(fs::path(path).parent_path());
        WriteWav(path, rate, channels, static_cast<std::int64_t>(rate * seconds), signal, subformat);
        return path;
    }

    // Converts with the options into dir/<folder>; the run must succeed.
    std::string Convert(const std::vector<std::string>& options, const std::string& source,
                        const std::string& folder, const std::string& output) const
    {
        // "-q" and the output folder come first, then the case's options, and the source goes
        // last.
        std::vector<std::string> args = {"-q", "-o", dir / folder};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(source);
        const ProcessResult r = Run(args);
        // EXPECT rather than ASSERT: a failed run is reported and the path is still returned, so
        // the checks that follow fail on the missing file.
        EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        return dir / (folder + "/" + output);
    }

    // The file as FFmpeg decodes it, as 32-bit samples at the rate it decodes at.
    SoundFile Decode(const std::string& path) const
    {
        // The decoded copy is written beside the file, so decoding the same file twice overwrites
        // it.
        const std::string wav = path + ".decoded.wav";
        const int status = testaudio::Run("ffmpeg -v error -y -i " + Quote(path) + " -c:a pcm_s32le " + Quote(wav));
        EXPECT_EQ(status, 0) << path;
        // On failure an empty SoundFile comes back, so the caller's comparisons fail instead of
        // reading a file FFmpeg did not write.
        return status == 0 ? ReadSoundFile(wav) : SoundFile{};
    }

    // Bits per second over the whole file, as ffprobe measures it.
    static double MeasuredBitrate(const std::string& path)
    {
        std::string text;
        testaudio::Run("ffprobe -v error -show_entries format=bit_rate -of csv=p=0 " + Quote(path), &text);
        // atof gives 0 when ffprobe prints nothing numeric, which fails any check against a
        // positive rate.
        return std::atof(text.c_str());
    }
};

// One source shape: the WAV's sample rate, channel count and bits per sample.
struct Shape {
    int Rate;
    int Channels;
    int Bits;
};

// Lets GoogleTest print a Shape in failure messages, as in "44100Hz2ch16bit".
void PrintTo(const Shape& s, std::ostream* os) { *os << s.Rate << "Hz" << s.Channels << "ch" << s.Bits << "bit"; }

// Gives each instance the same text as its test name, so a case shows as
// Shapes/….../44100Hz2ch16bit.
std::string Named(const ::testing::TestParamInfo<Shape>& info)
{
    return std::to_string(info.param.Rate) + "Hz" + std::to_string(info.param.Channels) + "ch"
           + std::to_string(info.param.Bits) + "bit";
}

class FlacLossless : public CliFormats, public ::testing::WithParamInterface<Shape> {};

// Without the filters and the 10-bit cut, FLAC holds the source's samples as they are.
TEST_P(FlacLossless, WithFullBandAndFullPrecisionEverySampleIsKept)
{
    const Shape& s = GetParam();
    // The 24-bit cases are written as 24-bit PCM so the FLAC has real low bits to keep; every
    // other case is 16-bit.
    const std::string source =
        Source("in/noise.wav", s.Rate, s.Channels, 1.3, Signal::Noise, s.Bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    // --bits matches the source's depth, and the two switches turn off the filters and the 10-bit
    // cut.
    const std::string flac = Convert({"-f", "flac", "--bits", std::to_string(s.Bits), "--full-band", "--full-precision"},
                                     source, "out", "noise.flac");
    EXPECT_EQ(ProbeWithTool(flac)["codec_name"], "flac");
    const SoundFile decoded = Decode(flac);
    const SoundFile original = ReadSoundFile(source);
    EXPECT_EQ(decoded.Rate, s.Rate);
    EXPECT_EQ(decoded.Channels, s.Channels);
    EXPECT_EQ(decoded.Frames, original.Frames);
    // Both sides are read as 32-bit samples, so the vectors are equal only if every sample of
    // every channel matches.
    EXPECT_TRUE(decoded.Samples == original.Samples) << "bit for bit";
}

INSTANTIATE_TEST_SUITE_P(Shapes, FlacLossless,
                         ::testing::Values(Shape{8000, 1, 16}, Shape{11025, 2, 16}, Shape{22050, 1, 16},
                                           Shape{44100, 2, 16}, Shape{48000, 1, 16}, Shape{48000, 2, 16},
                                           Shape{44100, 2, 24}, Shape{16000, 1, 24}),
                         Named);

// One processing case: the test's name, the source kind, the WAV's shape, and options given alike
// to the FLAC run and the WAV run.
struct ProcessingCase {
    const char* Name;
    const char* Source; // "wav" or "mp3"
    int Rate;
    int Channels;
    std::vector<std::string> Options;
};

void PrintTo(const ProcessingCase& c, std::ostream* os) { *os << c.Name; }

class FlacProcessed : public CliFormats, public ::testing::WithParamInterface<ProcessingCase> {};

// With the usual filters (and, for MP3 sources, the 10-bit cut), FLAC of 16 bits holds
// exactly what our 16-bit WAV output of the same settings holds.
TEST_P(FlacProcessed, HoldsWhatOurWavOutputHolds)
{
    const ProcessingCase& c = GetParam();
    std::string source = Source("in/sweep.wav", c.Rate, c.Channels, 1.5, Signal::Sweep);
    // For an MP3 source the sweep is encoded at 192 kbps with the external encoder, the WAV is
    // deleted, and the MP3 becomes the source of both runs.
    if (std::string(c.Source) == "mp3") {
        const std::string mp3 = dir / "in/sweep.mp3";
        EncodeMp3WithTool(source, mp3, "-b 192");
        fs::remove(source);
        source = mp3;
    }
    // The two runs differ only in -f, so any difference in the result comes from writing FLAC.
    std::vector<std::string> flacOptions = {"-f", "flac"};
    std::vector<std::string> wavOptions = {"-f", "wav"};
    flacOptions.insert(flacOptions.end(), c.Options.begin(), c.Options.end());
    wavOptions.insert(wavOptions.end(), c.Options.begin(), c.Options.end());
    const SoundFile wav = ReadSoundFile(Convert(wavOptions, source, "wav", "sweep.wav"));
    // The WAV is read directly and the FLAC through FFmpeg; both come back as 32-bit samples, so
    // 16-bit data compares equal only sample for sample.
    const SoundFile flac = Decode(Convert(flacOptions, source, "flac", "sweep.flac"));
    EXPECT_EQ(flac.Rate, wav.Rate);
    EXPECT_EQ(flac.Channels, wav.Channels);
    EXPECT_EQ(flac.Frames, wav.Frames);
    // Keeps two empty outputs from passing as equal.
    EXPECT_GT(wav.Frames, 0);
    EXPECT_TRUE(flac.Samples == wav.Samples);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlacProcessed,
    ::testing::Values(ProcessingCase{"AutomaticStereo", "wav", 44100, 2, {}},
                      ProcessingCase{"DownToMono22050", "wav", 44100, 2, {"-r", "22050", "-c", "mono"}},
                      ProcessingCase{"UpTo48000", "wav", 44100, 1, {"-r", "48000"}},
                      ProcessingCase{"LowPassLeftOutAt8000", "wav", 16000, 2, {"-r", "8000"}},
                      ProcessingCase{"Mp3SourceCutTo10Bits", "mp3", 44100, 2, {}},
                      ProcessingCase{"Mp3SourceFullBand", "mp3", 22050, 1, {"--full-band"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// One lossy case: the -f value, the file extension, the codec name ffprobe must report, and the
// source's rate and channels.
struct LossyCase {
    const char* Format;
    const char* Extension;
    const char* Codec;
    int Rate;
    int Channels;
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.Format << c.Rate << "Hz" << c.Channels << "ch"; }

class LossyLength : public CliFormats, public ::testing::WithParamInterface<LossyCase> {};

// Opus and Vorbis give back exactly the source's length: the encoders' delay and padding
// are recorded (Opus's pre-skip, the last granule position), and ffprobe reads them.
TEST_P(LossyLength, DecodesToTheSourcesLength)
{
    const LossyCase& c = GetParam();
    // Rate × 1.7 truncated, plus 3: 44100 Hz gives 74973 frames and 11025 Hz gives 18745.
    const std::int64_t frames = static_cast<std::int64_t>(c.Rate * 1.7) + 3;
    const std::string source = dir / "in/tone.wav";
    fs::create_directories(dir / "in");
    // Written directly rather than through Source, since the length here is given in frames.
    WriteWav(source, c.Rate, c.Channels, frames, Signal::Sweep);
    const std::string output = Convert({"-f", c.Format}, source, "out", std::string("tone.") + c.Extension);

    auto probe = ProbeWithTool(output);
    EXPECT_EQ(probe["codec_name"], c.Codec);
    EXPECT_EQ(probe["channels"], std::to_string(c.Channels));
    const SoundFile decoded = Decode(output);
    // FFmpeg decodes Opus at 48000 Hz whatever rate it was made at.
    const int decodedRate = std::string(c.Codec) == "opus" ? 48000 : c.Rate;
    EXPECT_EQ(decoded.Rate, decodedRate);
    if (std::string(c.Codec) == "vorbis") {
        // The last granule position says where the stream ends (ogginfo reads it to the
        // sample), but FFmpeg does not always cut the last block there: nothing is lost,
        // and at most one long block is left over.
        EXPECT_GE(decoded.Frames, frames);
        // 2048 frames is the tolerance for the one long block FFmpeg may leave past the end.
        EXPECT_LE(decoded.Frames, frames + 2048);
    } else {
        // For Opus the length scales to 48000 Hz: a 24000 Hz source of 40803 frames must decode to
        // exactly 81606.
        EXPECT_EQ(decoded.Frames, frames * decodedRate / c.Rate);
    }
    if (std::string(c.Codec) == "opus") {
        // The stream starts at minus the pre-skip; its end lies the length after that.
        std::string packets;
        // ffprobe lists one packet timestamp per line; atoll reads only the first line, the first
        // packet's timestamp.
        testaudio::Run("ffprobe -v error -show_entries packet=pts -of csv=p=0 " + Quote(output), &packets);
        const std::int64_t firstPts = std::atoll(packets.c_str());
        EXPECT_LT(firstPts, 0) << "the pre-skip is recorded";
        // Adding the negative first timestamp to duration_ts gives the playable length at 48000
        // Hz: 16000 Hz mono, 27203 frames, must give 81609.
        EXPECT_EQ(std::atoll(probe["duration_ts"].c_str()) + firstPts, frames * 48000 / c.Rate);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LossyLength,
                         ::testing::Values(LossyCase{"opus", "opus", "opus", 48000, 2}, LossyCase{"opus", "opus", "opus", 48000, 1},
                                           LossyCase{"opus", "opus", "opus", 24000, 2}, LossyCase{"opus", "opus", "opus", 16000, 1},
                                           LossyCase{"opus", "opus", "opus", 8000, 1}, LossyCase{"ogg", "ogg", "vorbis", 44100, 2},
                                           LossyCase{"ogg", "ogg", "vorbis", 48000, 1}, LossyCase{"ogg", "ogg", "vorbis", 22050, 2},
                                           LossyCase{"ogg", "ogg", "vorbis", 11025, 1}),
                         [](const auto& info) {
                             return std::string(info.param.Format) + std::to_string(info.param.Rate) + "Hz"
                                    + std::to_string(info.param.Channels) + "ch";
                         });

struct BitrateCase {
    const char* Format;
    const char* Extension;
    int Rate;
    int Channels;
    int Kbps;
};

// Prints, say, "ogg128k2ch"; the rate is left out here but appears in the instance name.
void PrintTo(const BitrateCase& c, std::ostream* os) { *os << c.Format << c.Kbps << "k" << c.Channels << "ch"; }

class LossyBitrate : public CliFormats, public ::testing::WithParamInterface<BitrateCase> {};

// On music, the bit rate asked for is what the file takes, within a tenth; a Vorbis file
// names it as its nominal rate.
TEST_P(LossyBitrate, IsTheOneAskedForOnMusic)
{
    const BitrateCase& c = GetParam();
    const std::string source = Source("in/music.wav", c.Rate, c.Channels, 20.0, Signal::Music);
    const std::string output = Convert({"-f", c.Format, "-b", std::to_string(c.Kbps), "--full-band", "--full-precision"},
                                       source, "out", std::string("music.") + c.Extension);
    // The tolerance is a tenth of the target: 128 kbps must measure between 115200 and 140800 bits
    // per second.
    EXPECT_NEAR(MeasuredBitrate(output), c.Kbps * 1000.0, c.Kbps * 100.0);
    if (std::string(c.Format) == "ogg") {
        // The bit_rate ffprobe reports for a Vorbis file is its header's nominal rate, which must
        // be within 1 kbps of the target.
        EXPECT_NEAR(std::atof(ProbeWithTool(output)["bit_rate"].c_str()), c.Kbps * 1000.0, 1000.0) << "nominal";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LossyBitrate,
                         ::testing::Values(BitrateCase{"opus", "opus", 48000, 2, 64}, BitrateCase{"opus", "opus", 48000, 2, 128},
                                           BitrateCase{"opus", "opus", 48000, 2, 256}, BitrateCase{"opus", "opus", 48000, 1, 32},
                                           BitrateCase{"opus", "opus", 16000, 1, 12}, BitrateCase{"ogg", "ogg", 44100, 2, 64},
                                           BitrateCase{"ogg", "ogg", 44100, 2, 128}, BitrateCase{"ogg", "ogg", 44100, 2, 320},
                                           BitrateCase{"ogg", "ogg", 48000, 2, 192}, BitrateCase{"ogg", "ogg", 44100, 1, 64}),
                         [](const auto& info) {
                             return std::string(info.param.Format) + std::to_string(info.param.Kbps) + "k"
                                    + std::to_string(info.param.Rate) + "Hz" + std::to_string(info.param.Channels) + "ch";
                         });

class Mp3ByQuality : public CliFormats, public ::testing::WithParamInterface<Shape> {};

// MP3 of variable bit rate: a Xing tag that ffprobe takes the length from (it estimates
// nothing), the source's length exactly after decoding, and fewer bits as the quality
// number rises.
TEST_P(Mp3ByQuality, CarriesItsVbrHeaderKeepsTheLengthAndShrinksWithTheQualityNumber)
{
    const Shape& s = GetParam();
    const std::string source = Source("in/music.wav", s.Rate, s.Channels, 6.0, Signal::Music);
    // Frames are read back from the written source, so the length check uses exactly what was
    // written.
    const std::int64_t frames = ReadSoundFile(source).Frames;
    // Starts above any real rate, so quality 0 passes and each later quality must then measure
    // strictly lower than the one before.
    double previous = 1e12;
    for (int quality : {0, 4, 9}) {
        SCOPED_TRACE(quality);
        // Each quality writes into its own folder, so each output is named music.mp3.
        const std::string folder = "q" + std::to_string(quality);
        // Without -f the output is MP3, as its name music.mp3 shows.
        const std::string mp3 = Convert({"--vbr", std::to_string(quality), "-r", std::to_string(s.Rate), "--full-band",
                                         "--full-precision"},
                                        source, folder, "music.mp3");
        // The VBR header is looked for in the first 200 bytes; "Info" is the name LAME gives the
        // same header in a constant-rate file, so it must be absent.
        const std::string head = ReadBytes(mp3).substr(0, 200);
        EXPECT_NE(head.find("Xing"), std::string::npos);
        EXPECT_EQ(head.find("Info"), std::string::npos);
        std::string said;
        // 2>&1 merges ffprobe's warnings into the text, where it warns that it is estimating the
        // duration when no usable header gives the length.
        testaudio::Run("ffprobe -show_format " + Quote(mp3) + " 2>&1", &said);
        EXPECT_EQ(said.find("Estimating duration"), std::string::npos) << said;
        const SoundFile decoded = Decode(mp3);
        EXPECT_EQ(decoded.Rate, s.Rate);
        // Exact equality: the encoder's delay and padding must not show in the decoded length.
        EXPECT_EQ(decoded.Frames, frames);
        const double bitrate = MeasuredBitrate(mp3);
        EXPECT_LT(bitrate, previous);
        previous = bitrate;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Mp3ByQuality,
                         ::testing::Values(Shape{44100, 2, 16}, Shape{48000, 2, 16}, Shape{22050, 1, 16},
                                           Shape{8000, 1, 16}),
                         Named);

// One rate case: the test's name, the options, the source's rate, the output file's name and the
// rate its header must carry.
struct RateCase {
    const char* Name;
    std::vector<std::string> Options;
    int SourceRate;
    const char* Output;
    int Rate;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.Name; }

class OutputRate : public CliFormats, public ::testing::WithParamInterface<RateCase> {};

// 48000 Hz chosen, and what each format chooses by itself: WAV and MP3 at most 44100 as
// always, FLAC and Vorbis up to 48000, Opus the next rate it has.
TEST_P(OutputRate, IsTheOneChosenAndTheLengthFollows)
{
    const RateCase& c = GetParam();
    const double seconds = 1.25;
    const std::string source = Source("in/sweep.wav", c.SourceRate, 2, seconds, Signal::Sweep);
    const std::string output = Convert(c.Options, source, "out", c.Output);
    const SoundFile decoded = Decode(output);
    const bool opus = fs::path(output).extension() == ".opus";
    // The header's rate, read with libsndfile, is the rate chosen; for Opus FFmpeg still decodes
    // at 48000.
    EXPECT_EQ(ReadSoundFile(output).Rate, c.Rate);
    const int decodedRate = opus ? 48000 : c.Rate;
    EXPECT_EQ(decoded.Rate, decodedRate);
    // The tolerance is decodedRate / c.Rate in integer division: 1 frame except for Opus at 12000
    // (4) and 8000 (6); at 48000 Hz, 60000 frames ±1.
    EXPECT_NEAR(static_cast<double>(decoded.Frames), seconds * decodedRate, decodedRate / c.Rate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputRate,
    ::testing::Values(RateCase{"Mp3At48000", {"-r", "48000"}, 44100, "sweep.mp3", 48000},
                      RateCase{"WavAt48000", {"-f", "wav", "-r", "48000"}, 22050, "sweep.wav", 48000},
                      RateCase{"WavAutomaticStaysAt44100", {"-f", "wav"}, 48000, "sweep.wav", 44100},
                      RateCase{"Mp3AutomaticStaysAt44100", {}, 48000, "sweep.mp3", 44100},
                      RateCase{"FlacAutomaticKeeps48000", {"-f", "flac"}, 48000, "sweep.flac", 48000},
                      RateCase{"VorbisAutomaticKeeps48000", {"-f", "ogg"}, 48000, "sweep.ogg", 48000},
                      RateCase{"OpusAutomaticRaises44100", {"-f", "opus"}, 44100, "sweep.opus", 48000},
                      RateCase{"OpusAutomaticRaises11025", {"-f", "opus"}, 11025, "sweep.opus", 12000},
                      RateCase{"OpusAt8000", {"-f", "opus", "-r", "8000"}, 44100, "sweep.opus", 8000}),
    [](const auto& info) { return std::string(info.param.Name); });

// Files converted at once by worker processes get every setting of the new formats.
TEST_F(CliFormats, WorkersWriteWithTheSameSettings)
{
    const std::string a = Source("in/a.wav", 44100, 2, 1.0, Signal::Sweep);
    const std::string b = Source("in/b.wav", 44100, 2, 1.0, Signal::Sweep);
    struct Case {
        std::vector<std::string> Options;
        const char* Extension;
        int Rate, Channels, Format;
    };
    // Each case gives the options, the extension, and the expected rate, channels and libsndfile
    // format code (container OR'd with encoding, such as FLAC | PCM_24).
    for (const Case& c : {Case{{"-f", "flac", "--bits", "24", "--flac-level", "0", "-r", "48000", "-c", "mono"}, "flac", 48000, 1,
                                SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                           Case{{"-f", "opus", "-b", "24", "-r", "16000", "-c", "mono"}, "opus", 16000, 1,
                                SF_FORMAT_OGG | SF_FORMAT_OPUS},
                           Case{{"-f", "ogg", "-b", "96", "-r", "32000"}, "ogg", 32000, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                           Case{{"-f", "wav", "-r", "48000"}, "wav", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16}}) {
        SCOPED_TRACE(c.Extension);
        // Each case starts from an empty out folder, so the files checked are a and b from this
        // run.
        fs::remove_all(dir / "out");
        std::vector<std::string> args = {"-q", "-j", "2", "-o", dir / "out"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.insert(args.end(), {a, b});
        const ProcessResult r = Run(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        for (const char* name : {"a", "b"}) {
            // Both files are checked, so the settings must reach whichever process wrote each.
            const SoundFile file = ReadSoundFile(dir / (std::string("out/") + name + "." + c.Extension));
            EXPECT_EQ(file.Format, c.Format);
            EXPECT_EQ(file.Rate, c.Rate);
            EXPECT_EQ(file.Channels, c.Channels);
        }
    }
    fs::remove_all(dir / "out");
    // No -f, so MP3 at VBR quality 1; the Xing header in b.mp3 shows --vbr reached the second file
    // as well.
    const ProcessResult vbr = Run({"-q", "-j", "2", "--vbr", "1", "-o", dir / "out", a, b});
    ASSERT_EQ(vbr.ExitCode, 0) << vbr.Err;
    EXPECT_NE(ReadBytes(dir / "out/b.mp3").substr(0, 200).find("Xing"), std::string::npos);
}

// A name taken is never written over, whatever the format: the new file gets the next
// free "name (n)" and the file already there stays as it was.
TEST_F(CliFormats, TakenNamesAreLeftAloneInEveryFormat)
{
    // Both sources are called a.wav, in different folders, so both want out/a.<ext>.
    const std::string one = Source("x/a.wav", 22050, 1, 0.3, Signal::Sweep);
    const std::string two = Source("y/a.wav", 22050, 1, 0.3, Signal::Sweep);
    for (const char* extension : {"flac", "opus", "ogg"}) {
        SCOPED_TRACE(extension);
        const std::string taken = dir / (std::string("out/a.") + extension);
        fs::create_directories(dir / "out");
        WriteBytes(taken, "not to be touched");
        const ProcessResult r = Run({"-q", "-j", "1", "-f", extension, "-o", dir / "out", one, two});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(ReadBytes(taken), "not to be touched");
        // The taken name pushes the two outputs to "a (2)" and "a (3)"; which source got which is
        // not checked. Opus raises 22050 Hz to 24000, the next rate Opus supports.
        for (const char* name : {"a (2).", "a (3)."})
            EXPECT_EQ(ReadSoundFile(dir / (std::string("out/") + name + extension)).Rate,
                      std::string(extension) == "opus" ? 24000 : 22050);
    }
}

class CancelledFormats : public CliFormats, public ::testing::WithParamInterface<const char*> {};

// Ctrl-C in the middle of a file: the file is finished as far as it went, shorter and
// playable, and never reported OK.
TEST_P(CancelledFormats, AFileCutShortIsNeverReportedOk)
{
    const std::string format = GetParam();
    const std::string extension = format == "ogg" ? "ogg" : format;
    // 150 s of stereo at 48000 Hz, so the conversion is still running when the signal arrives.
    const std::string source = Wav("long.wav", 48000, 2, 150.0);
    // Started as a Process rather than through Run, so the test can signal it while it runs.
    Process process(Program(), {"-j", "1", "-f", format, "-o", dir / "out", source}, Environment());
    const std::string partial = dir / ("out/long." + extension);
    // Waits up to 20 s for the file in progress to pass 30000 bytes, so the cut comes with audio
    // already written.
    WaitUntil(
        [&] {
            std::error_code ignored;
            // With an error_code, file_size returns static_cast<uintmax_t>(-1) on failure, which
            // is above 30000, so !ignored keeps a missing file from counting.
            return fs::file_size(OutputInProgress(partial), ignored) > 30000 && !ignored;
        },
        std::chrono::seconds(20));
    process.SendSignal(SIGINT);
    const ProcessResult r = process.Wait(30000);
    // 130 is 128 plus SIGINT's number 2, the shell convention for a process stopped by Ctrl-C.
    EXPECT_EQ(r.ExitCode, 130) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("Converting status: ERROR."), std::string::npos) << r.Err;
    EXPECT_EQ((r.Out + r.Err).find("Converting status: OK."), std::string::npos) << r.Err;
    const SoundFile decoded = Decode(partial);
    EXPECT_GT(decoded.Frames, 0);
    // Shorter than the whole 150 s source, at whatever rate it decodes at.
    EXPECT_LT(decoded.Frames, 150 * decoded.Rate);
}

INSTANTIATE_TEST_SUITE_P(Formats, CancelledFormats, ::testing::Values("flac", "opus", "ogg"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
