#include "Mp3Reader.h"

#include "AudioFormat.h"
#include "EngineContext.h"
#include "StageJob.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <mpg123.h>
#include <sndfile.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>

namespace {

using namespace testaudio;

bool AllMasked(const std::vector<std::int32_t>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](std::int32_t s) {
        return (static_cast<std::uint32_t>(s) & ~SampleMask) == 0;
    });
}

// MP3 sources made with lame once for the suite; the decode handle is the engine's.
class Mp3Reader : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<TempDir>();
        Make("stereo44.mp3", 44100, 2, 44100 + 333, Signal::Sweep, "-b 128");
        Make("mono44.mp3", 44100, 1, 44100 + 333, Signal::Sine, "-b 64");
        // Longer than a ring holds: 15 s of 44.1 kHz stereo.
        Make("long.mp3", 44100, 2, 15 * 44100, Signal::Noise, "-b 128");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::string Make(const std::string& name, int rate, int channels, std::int64_t frames,
                            Signal signal, const std::string& options)
    {
        WriteMp3(*dir_ / name, rate, channels, frames, signal, options);
        return *dir_ / name;
    }
    static std::string Source(const std::string& name) { return *dir_ / name; }

    StageJob Stage(const std::string& path, std::int32_t rate, std::int32_t channels, bool fullPrecision = false)
    {
        ConversionSettings settings = OutputTo(Wav); // MP3 sources are masked whatever the output
        settings.FullPrecision = fullPrecision;
        StageJob stage(settings);
        stage.Job.Context = context_;
        stage.Task().SourcePath = path;
        stage.Task().InputRate = rate;
        stage.Task().InputChannels = channels;
        return stage;
    }

    // ReadMp3 on this thread, the ring drained on another.
    std::pair<int, std::vector<std::int32_t>> Decode(StageJob& stage)
    {
        RingDrain drain(stage.Decoded());
        const int result = ReadMp3(stage.Job);
        return {result, drain.Stop()};
    }

    // Decodes a file the reader must refuse: nothing is queued and one error line says
    // why, whose text this returns.
    std::string Refusal(const std::string& path, std::int32_t rate, std::int32_t channels)
    {
        StageJob stage = Stage(path, rate, channels);
        const auto [result, samples] = Decode(stage);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(samples.empty());
        const auto lines = stage.Run->Lines();
        EXPECT_EQ(lines.size(), 1u);
        if (lines.empty())
            return {};
        EXPECT_EQ(lines[0].Level, LogError);
        return lines[0].Text;
    }

    static std::unique_ptr<TempDir> dir_;
    std::shared_ptr<EngineContext> context_ = std::make_shared<EngineContext>();
};

std::unique_ptr<TempDir> Mp3Reader::dir_;

struct SourceCase {
    const char* Name;
    int Rate;
    int Channels;
    Signal Kind;
    const char* Options;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.Name; }

class Mp3ReaderSources : public Mp3Reader, public testing::WithParamInterface<SourceCase> {};

// Every sample the decoder delivers is queued, the last partial block included (the
// lengths are no multiple of an MPEG frame and decoding is gapless), and every one is
// masked. The mpg123 tool's own decoding is the independent reference.
TEST_P(Mp3ReaderSources, QueuesEverySampleMasked)
{
    const SourceCase& c = GetParam();
    const std::int64_t frames = c.Rate * 2 + 333;
    const std::string path = Make(std::string(c.Name) + ".mp3", c.Rate, c.Channels, frames, c.Kind, c.Options);
    const SoundFile tool = DecodeMp3WithTool(path);
    ASSERT_EQ(tool.Rate, c.Rate);
    ASSERT_EQ(tool.Channels, c.Channels);

    StageJob stage = Stage(path, c.Rate, c.Channels);
    const auto [result, samples] = Decode(stage);

    EXPECT_EQ(result, 1);
    EXPECT_TRUE(stage.Run->Lines().empty());
    ASSERT_EQ(samples.size(), tool.Samples.size());
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(frames * c.Channels));
    EXPECT_TRUE(AllMasked(samples));
    // The tool decodes to 16 bits; after the mask the two agree within one step.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int64_t reference = Masked(tool.Samples[i]);
        ASSERT_LE(std::llabs(samples[i] - reference), 1 << 22) << "sample " << i;
    }

    // At full precision nothing is cut: the tool's 16 bits, within one step of them.
    StageJob full = Stage(path, c.Rate, c.Channels, true);
    const auto [fullResult, fullSamples] = Decode(full);
    EXPECT_EQ(fullResult, 1);
    ASSERT_EQ(fullSamples.size(), tool.Samples.size());
    if (c.Kind != Signal::Silence) { // zeros pass any mask
        EXPECT_FALSE(AllMasked(fullSamples));
    }
    for (std::size_t i = 0; i < fullSamples.size(); ++i)
        ASSERT_LE(std::llabs(std::int64_t{fullSamples[i]} - tool.Samples[i]), 1 << 16) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Mp3ReaderSources,
    testing::Values(SourceCase{"Stereo44100Sweep", 44100, 2, Signal::Sweep, "-b 128"},
                    SourceCase{"Stereo48000Noise", 48000, 2, Signal::Noise, "-b 192"},
                    SourceCase{"Mono8000Sine", 8000, 1, Signal::Sine, "-b 32"},
                    SourceCase{"Mono22050Silence", 22050, 1, Signal::Silence, "-b 64"},
                    SourceCase{"Stereo32000Extremes", 32000, 2, Signal::Extremes, "-b 128"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A stream that differs from the task is refused, not resampled or remixed by the
// decoder; the shared handle decodes the next file normally afterwards.
TEST_F(Mp3Reader, MismatchedTaskFormatIsInvalid)
{
    TempDir dir;
    const std::string text = dir / "text.mp3";
    WriteBytes(text, "no MPEG frames in here\n");
    struct Case {
        std::string Path;
        std::int32_t Rate;
        std::int32_t Channels;
    };
    const std::vector<Case> cases = {
        {Source("stereo44.mp3"), 48000, 2},  // would be resampled
        {Source("stereo44.mp3"), 22050, 2},  // would be downsampled 2:1
        {Source("stereo44.mp3"), 44100, 1},  // would be mixed down
        {Source("mono44.mp3"), 44100, 2},    // would be doubled up
        {Source("stereo44.mp3"), 44000, 2},  // no MPEG rate at all
        {Source("stereo44.mp3"), 44100, 3},  // no channel layout
        {Source("stereo44.mp3"), -1, -1},    // a task never filled in
        {text, 44100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path + " " + std::to_string(c.Rate) + "/" + std::to_string(c.Channels));
        EXPECT_EQ(Refusal(c.Path, c.Rate, c.Channels), "Invalid Format!");
    }

    StageJob stage = Stage(Source("stereo44.mp3"), 44100, 2);
    EXPECT_EQ(Decode(stage).second.size(), (44100u + 333u) * 2u);
}

// A file that cannot be opened, or that is no MPEG stream (it may have been replaced
// since it was probed), is refused with the reason before a sample is queued; the shared
// handle decodes the next file normally afterwards.
TEST_F(Mp3Reader, RefusedFilesAreTroubleWithMpg123)
{
    TempDir dir;
    const std::string speech = dir / "speech.mp3";
    auto quiet = Generate(Signal::Noise, 8000, 1, 28000);
    for (double& sample : quiet)
        sample *= 0.2;
    WriteSoundFile(speech, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, quiet);
    const std::pair<std::string, std::string> cases[] = {
        {dir / "missing.mp3", ""}, // the system's words
        {speech, "RIFF (WAV) data, not an MPEG audio stream"},
    };
    const std::string prefix = "Trouble with mpg123: ";
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        const std::string line = Refusal(path, 44100, 2);
        EXPECT_GT(line.size(), prefix.size());
        EXPECT_EQ(line.substr(0, prefix.size()), prefix);
        if (!reason.empty()) {
            EXPECT_EQ(line, prefix + reason);
        }
    }

    StageJob next = Stage(Source("stereo44.mp3"), 44100, 2);
    EXPECT_EQ(Decode(next).second.size(), (44100u + 333u) * 2u);
}

// Two MP3 files joined, 2 s at 44.1 kHz and 2 s at 22.05 kHz: decoding stops at the
// change and says so once, with where it stopped and how much it left out. Nothing
// reaches stderr, where libmpg123 reports a format it may not deliver.
TEST_F(Mp3Reader, RateChangePartwayStopsThereWithOneWarning)
{
    TempDir dir;
    WriteMp3(dir / "first.mp3", 44100, 2, 88200, Signal::Sweep, "-b 128");
    WriteMp3(dir / "second.mp3", 22050, 2, 44100, Signal::Sweep, "-b 64");
    const std::string joined = dir / "joined.mp3";
    WriteBytes(joined, ReadBytes(dir / "first.mp3") + ReadBytes(dir / "second.mp3"));

    StageJob stage = Stage(joined, 44100, 2);
    ::testing::internal::CaptureStderr();
    const auto [result, samples] = Decode(stage);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(samples.size(), 88200u * 2u);
    const auto lines = stage.Run->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, LogWarning);
    EXPECT_TRUE(std::regex_match(lines[0].Text, std::regex(R"(Decoding stopped at 2\.00 s, where the stream changes )"
                                                           R"(to 22050 Hz stereo; the remaining 2\.0\d s were left out\.)")))
        << lines[0].Text;
}

// 90 s at 128 kbit/s, damaged about 31 s in as a broken download or a bad sector leaves
// it: decoding goes on past the damage to the end of the file, and one warning says where
// the damage starts and about how much audio it took.
struct DamageCase {
    const char* Name;
    std::string Bytes;   // written over the file at offset 500000
    double LeastMissing; // seconds
    double MostMissing;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.Name; }

class Mp3ReaderDamage : public Mp3Reader, public testing::WithParamInterface<DamageCase> {};

TEST_P(Mp3ReaderDamage, DecodesPastTheDamageAndSaysWhatIsMissing)
{
    const DamageCase& c = GetParam();
    static const std::string whole = [] {
        TempDir scratch;
        WriteMp3(scratch / "long.mp3", 44100, 2, 90 * 44100, Signal::Sweep, "-b 128");
        return ReadBytes(scratch / "long.mp3");
    }();
    TempDir dir;
    std::string damaged = whole;
    damaged.replace(500000, c.Bytes.size(), c.Bytes);
    WriteBytes(dir / "damaged.mp3", damaged);

    StageJob stage = Stage(dir / "damaged.mp3", 44100, 2);
    ::testing::internal::CaptureStderr();
    const auto [result, samples] = Decode(stage);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(result, 1);
    const double decoded = static_cast<double>(samples.size()) / (2 * 44100);
    EXPECT_GT(decoded, 90.0 - c.MostMissing) << "decoding stopped at the damage";
    EXPECT_LT(decoded, 90.0 - c.LeastMissing);
    EXPECT_TRUE(AllMasked(samples));

    const auto lines = stage.Run->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, LogWarning);
    std::smatch numbers;
    ASSERT_TRUE(std::regex_match(lines[0].Text, numbers,
                                 std::regex(R"(Damaged data in the source was skipped \(first at (\d+\.\d\d) s\): )"
                                            R"(about (\d+\.\d\d) s of audio are missing\.)")))
        << lines[0].Text;
    EXPECT_NEAR(std::stod(numbers[1]), 500000.0 / 16000, 0.2) << "where the damage starts";
    EXPECT_NEAR(std::stod(numbers[2]), 90.0 - decoded, 0.1) << "what the output lacks";
}

INSTANTIATE_TEST_SUITE_P(Table, Mp3ReaderDamage,
                         testing::Values(DamageCase{"TwoThousandZeroBytes", std::string(2000, '\0'), 0.1, 0.3},
                                         DamageCase{"TwentyKilobytesOfNoise", RandomBytes(20000), 0.9, 1.4}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Mp3Reader, FileLongerThanTheRingArrivesWhole)
{
    StageJob stage = Stage(Source("long.mp3"), 44100, 2);
    const auto [result, samples] = Decode(stage);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(samples.size(), 15u * 44100u * 2u);
    EXPECT_TRUE(AllMasked(samples));
}

TEST_F(Mp3Reader, CancelWhileWaitingForRoomReturnsOne)
{
    StageJob stage = Stage(Source("long.mp3"), 44100, 2);
    std::thread canceller([&] {
        WaitUntil([&] { return stage.Decoded().Free() < 16384; });
        stage.Run->Running.Clear();
    });
    const int result = ReadMp3(stage.Job);
    canceller.join();

    EXPECT_EQ(result, 1);
    const auto queued = TakeAll(stage.Decoded());
    EXPECT_GT(queued.size(), SampleRingCapacity - 1 - 16384);
    EXPECT_LT(queued.size(), 15u * 44100u * 2u);
    EXPECT_TRUE(AllMasked(queued));
    EXPECT_TRUE(stage.Run->Lines().empty());
}

} // namespace
