// Malformed and hostile inputs through orlenza-convert: every one ends with a clear
// message and the right exit code, never with a crash, a hang or a changed source.

#include "CliHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

constexpr int HangLimitMilliseconds = 30000;
const std::string NoMpegData =
    "Trouble with mpg123: Failed to find valid MPEG data within limit on resync. (code 28)";

// A path as the program prints it: the one control character of these names escaped.
std::string Shown(std::string path)
{
    for (auto at = path.find('\n'); at != std::string::npos; at = path.find('\n', at))
        path.replace(at, 1, "\\n");
    return path;
}

// The message with %s replaced by the input's path and %o by the output's, as printed.
std::string WithPaths(std::string text, const std::string& input, const std::string& output = "")
{
    for (const auto& [mark, path] : {std::pair{"%s", Shown(input)}, std::pair{"%o", Shown(output)}})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size()))
            text.replace(at, 2, path);
    return text;
}

// A WAV file as libsndfile writes it, as bytes to patch.
std::string WavBytes(int rate, int channels, std::int64_t frames)
{
    TempDir scratch;
    WriteWav(scratch / "t.wav", rate, channels, frames, Signal::Sweep);
    return ReadBytes(scratch / "t.wav");
}

// An MP3 file encoded by the lame tool, as bytes.
std::string Mp3Bytes(int rate, int channels, double seconds)
{
    TempDir scratch;
    WriteMp3(scratch / "t.mp3", rate, channels, static_cast<std::int64_t>(rate * seconds), Signal::Sweep, "-b 128");
    return ReadBytes(scratch / "t.mp3");
}

// A source made by an installed tool ({in}: a WAV of a sweep, {out}: the source) as bytes.
std::string ToolBytes(const std::string& command, const std::string& name, int rate, int channels, double seconds)
{
    TempDir scratch;
    const std::string in = scratch / "in.wav";
    const std::string out = scratch / name;
    WriteWav(in, rate, channels, static_cast<std::int64_t>(rate * seconds), Signal::Sweep);
    std::string line = command;
    line.replace(line.find("{in}"), 4, Quote(in));
    line.replace(line.find("{out}"), 5, Quote(out));
    if (Run(line + " 2>&1") != 0)
        throw std::runtime_error("could not run " + line);
    return ReadBytes(out);
}

std::string OggVorbis(int rate, int channels, double seconds)
{
    return ToolBytes("oggenc -Q -o {out} {in}", "t.ogg", rate, channels, seconds);
}

// 3 dB lower than the sweep: AAC overshoots full scale, which the filters would cut off.
std::string M4a(double seconds, const std::string& options = "")
{
    return ToolBytes("ffmpeg -v error -i {in} -af volume=-3dB -c:a aac " + options + " {out}", "t.m4a", 44100, 2, seconds);
}

// Overwrites a little-endian field inside the chunk named `chunk` (offset counted from
// the chunk's name).
std::string Patched(std::string bytes, const char* chunk, std::size_t offset, std::uint32_t value, int width)
{
    const auto at = bytes.find(chunk, 12);
    if (at == std::string::npos)
        throw std::runtime_error(std::string("no chunk ") + chunk);
    for (int i = 0; i < width; ++i)
        bytes[at + offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

using Maker = std::function<void(const std::string& path)>;

Maker Bytes(std::function<std::string()> bytes)
{
    return [bytes](const std::string& path) { WriteBytes(path, bytes()); };
}

struct HostileCase {
    const char* id;
    std::string name; // of the input file
    Maker make;
    std::vector<std::string> options;
    int exitCode;
    std::string message; // in the program's output; %s stands for the input's path, %o for the output's
    std::string output;  // the file expected in the output folder, empty for none
    int channels = 0;    // of a WAV output; 0: not checked
    std::int64_t minFrames = 0;
    std::int64_t maxFrames = 0;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.id; }

// libsndfile's words, the path once.
const std::string CouldNotOpen = "skipping %s: ";
const std::string Ok = "Converting status: OK.";

std::vector<HostileCase> HostileCases()
{
    const auto wav = [] { return WavBytes(44100, 2, 22050); };
    return {
        {"EmptyFile", "empty.wav", Bytes([] { return std::string(); }), {}, 1, CouldNotOpen + "not a WAV file\n", ""},
        {"TruncatedHeader", "truncated.wav", Bytes([=] { return wav().substr(0, 20); }), {}, 1,
         CouldNotOpen + "Error in WAV/W64/RF64 file. Malformed 'fmt ' chunk\n", ""},
        // What is there is converted; the rest is said to be missing, and the run fails.
        {"DataChunkClaimsMoreThanTheFileHolds", "overlong.wav",
         Bytes([=] { return Patched(wav(), "data", 4, 100000000, 4); }), {"-f", "wav"}, 1,
         "The source ends at 0.50 s, before the 566.89 s its header promises; the rest is missing.\n", "overlong.wav",
         2, 22050, 22050},
        {"WavCutAtAThird", "cut.wav", Bytes([] {
             const std::string whole = WavBytes(44100, 2, 9 * 44100);
             return whole.substr(0, whole.find("data") + 8 + 124803 * 4);
         }),
         {"-f", "wav"}, 1, "The source ends at 2.83 s, before the 9.00 s its header promises; the rest is missing.\n",
         "cut.wav", 2, 124803, 124803},
        {"ZeroChannels", "channels0.wav", Bytes([=] { return Patched(wav(), "fmt ", 10, 0, 2); }), {}, 1,
         CouldNotOpen + "Channel count is zero\n", ""},
        {"RateZero", "rate0.wav", Bytes([=] { return Patched(wav(), "fmt ", 12, 0, 4); }), {}, 1,
         CouldNotOpen + "Internal error : SF_INFO struct incomplete\n", ""},
        {"OneFrameToWav", "oneframe.wav", Bytes([] { return WavBytes(44100, 1, 1); }), {"-f", "wav"}, 0, Ok,
         "oneframe.wav", 1, 1, 1},
        {"OneFrameToMp3", "oneframe.wav", Bytes([] { return WavBytes(44100, 1, 1); }), {}, 0, Ok, "oneframe.mp3"},
        {"TwelveChannels", "twelve.wav", Bytes([] { return WavBytes(44100, 12, 8820); }), {"-f", "wav"}, 0, Ok,
         "twelve.wav", 2, 8820, 8820},
        {"Mp3OfRandomBytes", "random.mp3", Bytes([] { return RandomBytes(65536); }), {}, 1,
         "skipping %s: " + NoMpegData, ""},
        // libmpg123 skips up to 1 KiB of garbage between frames and finds the next one.
        {"Mp3WithGarbageInTheMiddle", "garbled.mp3",
         Bytes([] {
             std::string mp3 = Mp3Bytes(44100, 2, 2.0);
             return mp3.insert(mp3.size() / 2, RandomBytes(512));
         }),
         {"-f", "wav"}, 0, Ok, "garbled.wav", 2, 85000, 90000},
        // Past that it reports an error, and decoding goes on after the garbage; put between
        // the frames, it took nothing of what the encoder's tag promises, so the file is whole.
        {"Mp3WithLongGarbageInTheMiddle", "garbled.mp3",
         Bytes([] {
             std::string mp3 = Mp3Bytes(44100, 2, 2.0);
             return mp3.insert(mp3.size() / 2, RandomBytes(4096));
         }),
         {"-f", "wav"}, 0, Ok, "garbled.wav", 2, 88200 - 1152, 90000},
        // Written over the frames, it took audio: the run fails, the file converted only in part.
        {"Mp3CutAtAThird", "cut.mp3", Bytes([] {
             const std::string whole = Mp3Bytes(44100, 2, 9.0);
             return whole.substr(0, whole.size() / 3);
         }),
         {"-f", "wav"}, 1, "The source ends at 2.9", "cut.wav", 2, 125000, 135000},
        {"Mp3WithZerosOverItsMiddle", "zeroed.mp3",
         Bytes([] {
             std::string mp3 = Mp3Bytes(44100, 2, 10.0);
             return mp3.replace(80000, 2000, std::string(2000, '\0'));
         }),
         {"-f", "wav"}, 1, "Damaged data in the source was skipped (first at 4.9", "zeroed.wav", 2, 430000, 440000},
        {"Id3TagLargerThanTheFile", "bigtag.mp3",
         Bytes([] { return std::string("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10) + Mp3Bytes(44100, 2, 0.5); }), {}, 1,
         "skipping %s: " + NoMpegData, ""},
        {"Mp3DataNamedWav", "disguised.wav", Bytes([] { return Mp3Bytes(44100, 2, 0.5); }), {}, 0, Ok,
         "disguised.mp3"},
        {"WavDataNamedMp3", "disguised.mp3", Bytes(wav), {}, 1,
         "skipping %s: Trouble with mpg123: RIFF (WAV) data, not an MPEG audio stream", ""},
        {"DirectoryNamedWav", "x.wav", [](const std::string& path) { fs::create_directory(path); }, {}, 1,
         "%s: no audio files in this folder", ""},
        {"FifoNamedWav", "y.wav",
         [](const std::string& path) {
             if (::mkfifo(path.c_str(), 0600) != 0)
                 throw std::runtime_error("mkfifo failed");
         },
         {}, 1, "skipping %s: not a regular file", ""},
        // Endless: a decoder given it would never see the end of the stream.
        {"SymlinkToDevUrandomNamedMp3", "endless.mp3",
         [](const std::string& path) { fs::create_symlink("/dev/urandom", path); }, {}, 1,
         "skipping %s: not a regular file", ""},
        {"FloatWavWithNanAndInfinities", "nan.wav",
         [](const std::string& path) {
             auto samples = Generate(Signal::Sine, 44100, 2, 4410);
             samples[100] = std::numeric_limits<double>::quiet_NaN();
             samples[201] = std::numeric_limits<double>::infinity();
             samples[302] = -std::numeric_limits<double>::infinity();
             WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, samples);
         },
         {"-f", "wav"}, 0, Ok, "nan.wav", 2, 4410, 4410},
        {"NewlineSpacesAndNonLatinName", "we ird\nname ÄÖ 日本語 ☃.wav", Bytes(wav), {}, 0,
         "Destination: %o.", "we ird\nname ÄÖ 日本語 ☃.mp3"},
        {"NameStartingWithADash", "-dash.wav", Bytes(wav), {"--"}, 0, Ok, "-dash.mp3"},
        // Sources beyond WAV and MP3.
        {"FlacCutAtAThird", "cut.flac", Bytes([] {
             const std::string whole = ToolBytes("flac -s -o {out} {in}", "t.flac", 44100, 2, 9.0);
             return whole.substr(0, whole.size() / 3);
         }),
         {"-f", "wav"}, 1, "Decoding stopped at ", "cut.wav", 2, 44100 * 2, 44100 * 4},
        {"M4aCutAtAThird", "cut.m4a", Bytes([] {
             const std::string whole = M4a(9.0, "-movflags +faststart");
             return whole.substr(0, whole.size() / 3);
         }),
         {"-f", "wav"}, 1, "The source ends at 2.", "cut.wav", 2, 44100 * 2, 44100 * 4},
        // Cut before the index an MP4 file keeps at its end, it holds nothing to read.
        {"M4aCutBeforeItsIndex", "cut.m4a", Bytes([] { return M4a(2.0).substr(0, 20000); }), {}, 1,
         "skipping %s: Invalid data found when processing input", ""},
        {"Mp4WithoutSound", "silent-film.mp4",
         Bytes([] { return ToolBytes("ffmpeg -v error -i {in} -f lavfi -i color=size=64x48:duration=1 -map 1:v -c:v mpeg4 {out}",
                                     "t.mp4", 8000, 1, 0.1); }),
         {}, 1, "skipping %s: it holds no audio stream", ""},
        {"EncryptedM4a", "protected.m4a",
         Bytes([] { return M4a(1.0, "-encryption_scheme cenc-aes-ctr -encryption_key 00112233445566778899aabbccddeeff "
                                    "-encryption_kid 00112233445566778899aabbccddeeff"); }),
         {}, 1, "skipping %s: its audio is encrypted (DRM) and cannot be decoded", ""},
        {"OggChainChangingItsRate", "joined.ogg", Bytes([] { return OggVorbis(44100, 2, 2.0) + OggVorbis(22050, 1, 1.0); }),
         {"-f", "wav"}, 1,
         "Decoding stopped at 2.00 s, where the stream changes to 22050 Hz mono; the remaining 1.00 s were left out.\n",
         "joined.wav", 2, 88200, 88200},
        // Copies of one recording joined: every link is read, although they share a serial number.
        {"OggChainOfOneFormat", "joined.ogg", Bytes([] {
             const std::string one = OggVorbis(44100, 2, 2.0);
             return one + one;
         }),
         {"-f", "wav"}, 0, Ok, "joined.wav", 2, 176400, 176400},
        {"EmptyFlac", "empty.flac", Bytes([] { return std::string(); }), {}, 1, "skipping %s: the file is empty", ""},
        {"EmptyM4a", "empty.m4a", Bytes([] { return std::string(); }), {}, 1, "skipping %s: the file is empty", ""},
        {"EmptyOpus", "empty.opus", Bytes([] { return std::string(); }), {}, 1, "skipping %s: the file is empty", ""},
        {"RandomBytesNamedFlac", "random.flac", Bytes([] { return RandomBytes(65536); }), {}, 1,
         "skipping %s: not a FLAC file", ""},
        {"RandomBytesNamedM4a", "random.m4a", Bytes([] { return RandomBytes(65536); }), {}, 1,
         "skipping %s: Invalid data found when processing input", ""},
        // An extension follows a dot: this is no WAV file, and its output would be "mp3".
        {"WavDataNamedJustWav", "wav", Bytes(wav), {}, 1, "skipping %s: not an audio file Orlenza reads", ""},
    };
}

class HostileInput : public CliHarness, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInput, EndsWithAClearMessageAndTheRightExitCode)
{
    const HostileCase& c = GetParam();
    fs::create_directories(dir / "in");
    const std::string input = dir / ("in/" + c.name);
    c.make(input);
    const auto sourcesBefore = FileHashes(dir / "in");

    // Options last but one, so that "--" ends them.
    std::vector<std::string> arguments = {"-o", dir / "out"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(input);
    const ProcessResult r = Run(arguments, HangLimitMilliseconds);

    ASSERT_EQ(Misbehaviour(r), "") << r.Out << r.Err;
    EXPECT_EQ(r.ExitCode, c.exitCode) << r.Out << r.Err;
    const std::string output = dir / ("out/" + c.output);
    const std::string expected = WithPaths(c.message, input, output);
    EXPECT_NE((r.Out + r.Err).find(expected), std::string::npos) << "expected: " << expected << "\n" << r.Out << r.Err;
    EXPECT_EQ(FileHashes(dir / "in"), sourcesBefore) << "a source was changed";

    if (c.exitCode == 0) {
        EXPECT_EQ(r.Err, "orlenza-convert: 1 converted; output folder: " + (dir / "out/") + "\n");
        EXPECT_EQ(Count(r.Out, Ok), 1u) << r.Out;
        EXPECT_NE(r.Out.find("Finished converting, all done"), std::string::npos);
    } else if (!c.output.empty()) {
        EXPECT_TRUE(r.Err.ends_with("orlenza-convert: 1 converted (1 only in part); output folder: " + (dir / "out/") + "\n"))
            << r.Err;
        EXPECT_EQ(Count(r.Err, "\n"), 2u) << "one warning and the summary\n" << r.Err;
    } else {
        EXPECT_EQ(r.Out.find(Ok), std::string::npos) << r.Out;
        EXPECT_TRUE(FileHashes(dir / "out").empty()) << "nothing is written for a skipped file";
    }
    if (c.output.empty())
        return;
    ASSERT_TRUE(fs::is_regular_file(output)) << output;
    EXPECT_GT(fs::file_size(output), 0u);
    if (c.channels != 0) {
        const SoundFile sound = ReadSoundFile(output);
        EXPECT_EQ(sound.Channels, c.channels);
        EXPECT_GE(sound.Frames, c.minFrames);
        EXPECT_LE(sound.Frames, c.maxFrames);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.id); });

// The second of two inputs changes after it was probed, while the first, longer one
// converts: the second fails with its own line, the first stays converted, and the
// batch ends without the finished notice.
struct ChangeCase {
    const char* id;
    const char* second;
    Maker change;
    std::string message; // %s stands for the second input's path
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.id; }

class ChangedAfterProbing : public CliHarness, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedAfterProbing, FailsThatFileWithItsOwnLine)
{
    const ChangeCase& c = GetParam();
    const std::string first = Wav("in/first.wav", 44100, 2, 60.0);
    const std::string second = dir / (std::string("in/") + c.second);
    if (second.ends_with(".mp3"))
        WriteBytes(second, Mp3Bytes(44100, 2, 0.5));
    else
        Wav(std::string("in/") + c.second);

    // One file at a time: the second starts once the first has ended.
    Process process(Program(), {"-j", "1", "-o", dir / "out", first, second}, Environment());
    // The first output appears once both inputs have been probed and the batch runs.
    const bool started = WaitUntil([&] { return !OutputInProgress(dir / "out/first.mp3").empty(); },
                                   std::chrono::milliseconds(HangLimitMilliseconds));
    if (started)
        c.change(second);
    const ProcessResult r = process.Wait(HangLimitMilliseconds);
    ASSERT_TRUE(started) << r.Out << r.Err;

    ASSERT_EQ(Misbehaviour(r), "") << r.Out << r.Err;
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_EQ(Count(r.Out, Ok), 1u) << "the first file converted before the second one changed\n" << r.Out;
    const std::string expected = WithPaths(c.message, second);
    const auto line = r.Err.find(expected);
    EXPECT_NE(line, std::string::npos) << "expected: " << expected << "\n" << r.Err;
    EXPECT_GT(r.Err.find("Converting status: ERROR.", line == std::string::npos ? 0 : line), line) << r.Err;
    EXPECT_EQ(r.Out.find("Finished converting"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChangedAfterProbing,
    ::testing::Values(
        ChangeCase{"Deleted", "second.wav", [](const std::string& p) { fs::remove(p); },
                   "File Error: %s was not found."},
        ChangeCase{"ReplacedByAFifo", "second.wav",
                   [](const std::string& p) {
                       fs::remove(p);
                       if (::mkfifo(p.c_str(), 0600) != 0)
                           throw std::runtime_error("mkfifo failed");
                   },
                   "File Error: %s is not a regular file."},
        ChangeCase{"CutInsideItsHeader", "second.wav",
                   [](const std::string& p) { WriteBytes(p, ReadBytes(p).substr(0, 20)); },
                   "Error : could not open file : %s\norlenza-convert: cannot open %s: Error in WAV/W64/RF64 file. "
                   "Malformed 'fmt ' chunk\n"},
        ChangeCase{"WavReplacedByAnotherRateAndChannelCount", "second.wav",
                   [](const std::string& p) { WriteWav(p, 8000, 1, 4001); },
                   "Error : %s has changed since it was queued"},
        ChangeCase{"Mp3ReplacedByAnotherRateAndChannelCount", "second.mp3",
                   [](const std::string& p) { WriteBytes(p, Mp3Bytes(22050, 1, 0.5)); }, "Invalid Format!"}),
    [](const auto& info) { return std::string(info.param.id); });

} // namespace
