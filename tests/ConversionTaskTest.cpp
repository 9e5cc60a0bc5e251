/*
 * Tests BuildTask, which turns a source's AudioFileInfo and the ConversionSettings into a
 * CConversionTask in the run's Tasks. It picks the output format, rate, channel count, destination
 * path and sample estimate, then adds the estimate and its duration to the run's batch totals. One
 * parameterised suite covers the WAV and MP3 rules and another covers FLAC, Opus and Vorbis. The
 * other tests check the lookup helpers, the defaults of CConversionTask and its copy, and the
 * settings defaults.
 */
#include "AudioFormat.h"
#include "ConversionTask.h"
#include "RecordingRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// One row of the WAV/MP3 table: the source header, the settings under test, and the task fields
// expected from them.
struct TaskCase {
    const char* what;
    // source
    std::uint8_t format;
    std::uint32_t rate;
    std::uint32_t channels;
    std::int64_t samples;
    const char* name;
    // settings
    std::int16_t outputFormat;
    std::int16_t wavFreq, mp3Freq;
    std::int32_t wavChannel;
    std::int16_t lameChannel;
    // expected
    std::int32_t outRate;
    std::int32_t outChannels;
    // The estimate counts every channel. For "48000 Hz automatic", 96000 samples at 48000 Hz
    // stereo are one second, which becomes 88200 at 44100 Hz stereo.
    std::uint64_t totalSamples;
    const char* dest;
};

// Lets gtest name a failing row by its what text rather than dumping its bytes.
void PrintTo(const TaskCase& c, std::ostream* os) { *os << c.what; }

class TaskBuilding : public ::testing::TestWithParam<TaskCase> {};

TEST_P(TaskBuilding, FollowsTheOutputRules)
{
    const TaskCase& c = GetParam();
    ConversionSettings settings;
    settings.DesDir = "/out/";
    settings.OutputFormat = c.outputFormat;
    settings.WavFreq = c.wavFreq;
    settings.Mp3Freq = c.mp3Freq;
    settings.WavChannel = c.wavChannel;
    settings.LameChannel = c.lameChannel;
    AudioFileInfo info;
    info.Format = c.format;
    info.SampleRate = c.rate;
    info.Channels = c.channels;
    info.SampleCount = c.samples;

    RecordingRun run(settings);
    // The source path is the folder joined to the name. The destination replaces only the text
    // after the last dot with the output extension, so "track" with no dot becomes "/out/mp3".
    const CConversionTask& task = BuildTask(run, "/in/", c.name, info);

    EXPECT_EQ(task.SourcePath, std::string("/in/") + c.name);
    EXPECT_EQ(task.DestPath, c.dest);
    EXPECT_EQ(task.InputFormat, c.format);
    EXPECT_EQ(task.InputRate, static_cast<std::int32_t>(c.rate));
    EXPECT_EQ(task.InputChannels, static_cast<std::int32_t>(c.channels));
    // A stored format that is neither is MP3, the format of a settings file without one.
    EXPECT_EQ(task.OutputFormat, c.outputFormat == Wav ? Wav : Mp3);
    EXPECT_EQ(task.OutputRate, c.outRate);
    EXPECT_EQ(task.OutputChannels, c.outChannels);
    // Estimates are trimmed to whole frames: 1000001 stereo samples give 1000000. The saturated
    // 2^64 case expects UINT64_MAX - 1, the largest multiple of its 2 channels.
    EXPECT_EQ(task.TotalSamples, c.totalSamples);
    EXPECT_TRUE(task.UseEffects.IsSet());
    EXPECT_FALSE(task.Decoding.IsSet());
    // RateRatio must stay finite even for a source with rate 0. That row gets the lowest rate,
    // 8000, with 0 channels and an estimate of 0.
    EXPECT_FALSE(std::isnan(task.RateRatio) || std::isinf(task.RateRatio));
    ASSERT_EQ(run.Tasks.size(), 1u);
    EXPECT_EQ(run.BatchTotal, c.totalSamples);
    // BatchSeconds grows by the estimate's length at the output rate and channel count.
    EXPECT_FLOAT_EQ(run.BatchSeconds, AudioSeconds(task, c.totalSamples));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, TaskBuilding, ::testing::Values(
    //        what                              fmt rate   ch samples   name          out fW fM wC lC  outRate ch total    dest
    TaskCase{"48000 Hz automatic -> 44100",      1, 48000, 2, 96000,   "a.wav",       2, 0, 0, 0, 0, 44100, 2, 88200,   "/out/a.mp3"},
    TaskCase{"6000 Hz automatic -> 8000",        1, 6000,  1, 6000,    "b.wav",       1, 0, 0, 0, 0, 8000,  1, 8000,    "/out/b.wav"},
    TaskCase{"22050 Hz keeps 22050",             2, 22050, 2, 44100,   "c.mp3",       1, 0, 0, 0, 0, 22050, 2, 44100,   "/out/c.wav"},
    TaskCase{"above 44100 clamps to 44100",      1, 96000, 2, 192000,  "d.wav",       1, 0, 0, 0, 0, 44100, 2, 88200,   "/out/d.wav"},
    TaskCase{"6 channels automatic -> stereo",   1, 44100, 6, 264600,  "e.wav",       1, 0, 0, 0, 0, 44100, 2, 88200,   "/out/e.wav"},
    TaskCase{"mono with WavChannel 2",           1, 44100, 1, 44100,   "f.wav",       1, 0, 0, 2, 0, 44100, 2, 88200,   "/out/f.wav"},
    TaskCase{"WavChannel 6 is taken as count",   1, 44100, 2, 88200,   "g.wav",       1, 0, 0, 6, 0, 44100, 6, 264600,  "/out/g.wav"},
    TaskCase{"LameChannel 1 gives mono",         1, 44100, 2, 88200,   "h.wav",       2, 0, 0, 0, 1, 44100, 1, 44100,   "/out/h.mp3"},
    TaskCase{"LameChannel 3 gives stereo",       1, 44100, 1, 44100,   "i.wav",       2, 0, 0, 0, 3, 44100, 2, 88200,   "/out/i.mp3"},
    TaskCase{"fixed WAV rate index 5",           1, 44100, 2, 88200,   "j.wav",       1, 5, 8, 0, 0, 22050, 2, 44100,   "/out/j.wav"},
    TaskCase{"fixed MP3 rate index 1",           1, 44100, 2, 88200,   "k.wav",       2, 8, 1, 0, 0, 8000,  2, 16000,   "/out/k.mp3"},
    TaskCase{"odd estimate trimmed to frames",   1, 44100, 2, 1000001, "l.wav",       1, 0, 0, 0, 0, 44100, 2, 1000000, "/out/l.wav"},
    TaskCase{"name without a dot",               1, 44100, 2, 88200,   "track",       2, 0, 0, 0, 0, 44100, 2, 88200,   "/out/mp3"},
    TaskCase{"only the last dot is replaced",    2, 44100, 2, 88200,   "a.b.mp3",     1, 0, 0, 0, 0, 44100, 2, 88200,   "/out/a.b.wav"},
    TaskCase{"WavFreq past the table: auto",     1, 22050, 1, 22050,   "m.wav",       1, 9, 0, 0, 0, 22050, 1, 22050,   "/out/m.wav"},
    TaskCase{"negative Mp3Freq: auto",           1, 16000, 1, 16000,   "n.wav",       2, 0,-3, 0, 0, 16000, 1, 16000,   "/out/n.mp3"},
    TaskCase{"negative WavChannel: auto",        1, 44100, 1, 44100,   "o.wav",       1, 0, 0,-1, 0, 44100, 1, 44100,   "/out/o.wav"},
    TaskCase{"unknown output format is mp3",     1, 44100, 2, 88200,   "p.wav",       7, 0, 0, 0, 1, 44100, 1, 44100,   "/out/p.mp3"},
    TaskCase{"negative output format is mp3",    1, 22050, 2, 44100,   "p2.wav",     -1, 0, 5, 0, 0, 22050, 2, 44100,   "/out/p2.mp3"},
    TaskCase{"WavChannel past the most: auto",   1, 44100, 1, 44100,   "o2.wav",      1, 0, 0, 2147483647, 0, 44100, 1, 44100, "/out/o2.wav"},
    TaskCase{"source without rate: no estimate", 1, 0,     0, 1000,    "q.wav",       1, 0, 0, 0, 0, 8000,  0, 0,       "/out/q.wav"},
    // A 4 Hz mono header claiming the largest count: 2^63 x 4000 exceeds every count.
    TaskCase{"estimate beyond 2^64 saturates",   1, 4,     1, INT64_MAX, "r.wav",     1, 0, 0, 2, 0, 8000,  2, UINT64_MAX - 1, "/out/r.wav"}
));
// clang-format on

struct BeyondCase {
    const char* what;
    std::uint32_t rate, channels; // of a WAV source of one second
    // Changes the default settings before the task is built.
    void (*Set)(ConversionSettings&);
    std::int32_t outRate, outChannels;
    const char* dest;
};

void PrintTo(const BeyondCase& c, std::ostream* os) { *os << c.what; }

class TaskBuildingBeyond : public ::testing::TestWithParam<BeyondCase> {};

// FLAC and Vorbis take the table's rates and 48000, Opus its own five; automatic is the
// first at or above the source's. 48000 chosen for WAV or MP3 wins over its Freq index.
TEST_P(TaskBuildingBeyond, FollowsEachFormatsRules)
{
    const BeyondCase& c = GetParam();
    ConversionSettings settings;
    settings.DesDir = "/out/";
    c.Set(settings);
    AudioFileInfo info;
    info.Format = Wav;
    info.SampleRate = c.rate;
    info.Channels = c.channels;
    // One second of the source: rate times channels samples.
    info.SampleCount = c.rate * c.channels;
    RecordingRun run(settings);
    const CConversionTask& task = BuildTask(run, "/in/", "a.wav", info);
    // OutputFormatOf is also given the whole settings, and must agree with what BuildTask chose.
    EXPECT_EQ(task.OutputFormat, OutputFormatOf(settings));
    EXPECT_EQ(task.OutputRate, c.outRate);
    EXPECT_EQ(task.OutputChannels, c.outChannels);
    // Since the source lasts one second, the estimate is one second at the output rate and channel
    // count.
    EXPECT_EQ(task.TotalSamples, static_cast<std::uint64_t>(c.outRate) * static_cast<std::uint64_t>(c.outChannels));
    EXPECT_EQ(task.DestPath, c.dest);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, TaskBuildingBeyond, ::testing::Values(
    BeyondCase{"FLAC keeps 48000",              48000, 2, [](ConversionSettings& s) { SetOutputFormat(s, Flac); }, 48000, 2, "/out/a.flac"},
    BeyondCase{"FLAC above 48000 clamps",       96000, 1, [](ConversionSettings& s) { SetOutputFormat(s, Flac); }, 48000, 1, "/out/a.flac"},
    BeyondCase{"FLAC raises 6000 to 8000",      6000,  1, [](ConversionSettings& s) { SetOutputFormat(s, Flac); }, 8000,  1, "/out/a.flac"},
    BeyondCase{"FLAC fixed rate, mono",         44100, 2, [](ConversionSettings& s) { SetOutputFormat(s, Flac), s.FlacRate = 22050, s.FlacChannel = 1; }, 22050, 1, "/out/a.flac"},
    BeyondCase{"FLAC six channels: stereo",     44100, 6, [](ConversionSettings& s) { SetOutputFormat(s, Flac); }, 44100, 2, "/out/a.flac"},
    BeyondCase{"FLAC unlisted rate: automatic", 32000, 1, [](ConversionSettings& s) { SetOutputFormat(s, Flac), s.FlacRate = 37000; }, 32000, 1, "/out/a.flac"},
    BeyondCase{"Opus raises 44100 to 48000",    44100, 2, [](ConversionSettings& s) { SetOutputFormat(s, Opus); }, 48000, 2, "/out/a.opus"},
    BeyondCase{"Opus raises 22050 to 24000",    22050, 1, [](ConversionSettings& s) { SetOutputFormat(s, Opus); }, 24000, 1, "/out/a.opus"},
    BeyondCase{"Opus raises 11025 to 12000",    11025, 1, [](ConversionSettings& s) { SetOutputFormat(s, Opus); }, 12000, 1, "/out/a.opus"},
    BeyondCase{"Opus keeps 8000",               8000,  1, [](ConversionSettings& s) { SetOutputFormat(s, Opus); }, 8000,  1, "/out/a.opus"},
    BeyondCase{"Opus above 48000 clamps",       96000, 2, [](ConversionSettings& s) { SetOutputFormat(s, Opus); }, 48000, 2, "/out/a.opus"},
    BeyondCase{"Opus fixed 16000, stereo",      44100, 1, [](ConversionSettings& s) { SetOutputFormat(s, Opus), s.OpusRate = 16000, s.OpusChannel = 2; }, 16000, 2, "/out/a.opus"},
    BeyondCase{"Opus takes no 44100",           22050, 2, [](ConversionSettings& s) { SetOutputFormat(s, Opus), s.OpusRate = 44100; }, 24000, 2, "/out/a.opus"},
    BeyondCase{"Vorbis keeps 48000",            48000, 2, [](ConversionSettings& s) { SetOutputFormat(s, Vorbis); }, 48000, 2, "/out/a.ogg"},
    BeyondCase{"Vorbis fixed 32000, mono",      44100, 2, [](ConversionSettings& s) { SetOutputFormat(s, Vorbis), s.VorbisRate = 32000, s.VorbisChannel = 1; }, 32000, 1, "/out/a.ogg"},
    BeyondCase{"WAV at 48000",                  22050, 1, [](ConversionSettings& s) { SetOutputFormat(s, Wav), s.WavFreq = 8, s.WavFreq48000 = true; }, 48000, 1, "/out/a.wav"},
    BeyondCase{"MP3 48000 wins over its index", 44100, 2, [](ConversionSettings& s) { s.Mp3Freq = 3, s.Mp3Freq48000 = true; }, 48000, 2, "/out/a.mp3"},
    BeyondCase{"WAV automatic stays at 44100",  48000, 2, [](ConversionSettings& s) { SetOutputFormat(s, Wav); }, 44100, 2, "/out/a.wav"}
));
// clang-format on

TEST(TaskBuilding, AccumulatesTheBatchTotals)
{
    ConversionSettings settings;
    settings.DesDir = "/out/";
    // 441000 samples at 44100 Hz stereo are 5 seconds. The second file, 22050 mono samples at
    // 22050 Hz, adds 1 second. Both rates stay as they are under automatic settings, so the totals
    // are plain sums.
    AudioFileInfo info{0, 1, 44100, 2, 441000, 0, 5.0};
    RecordingRun run(settings);
    BuildTask(run, "/in/", "a.wav", info);
    info.SampleRate = 22050;
    info.Channels = 1;
    info.SampleCount = 22050;
    BuildTask(run, "/in/", "b.wav", info);

    ASSERT_EQ(run.Tasks.size(), 2u);
    EXPECT_EQ(run.BatchTotal, 441000u + 22050u);
    EXPECT_NEAR(run.BatchSeconds, 6.0f, 1e-5);
    EXPECT_EQ(run.Tasks[1].SourcePath, "/in/b.wav");
}

TEST(TaskBuilding, AnOutputFolderWithoutItsSlashStillGetsOne)
{
    ConversionSettings settings;
    // The folder lacks its trailing slash, and the default MP3 output still gets one path
    // separator.
    settings.DesDir = "/out";
    AudioFileInfo info{0, 1, 44100, 2, 88200, 0, 1.0};
    RecordingRun run(settings);
    EXPECT_EQ(BuildTask(run, "/in/", "a.wav", info).DestPath, "/out/a.mp3");
}

TEST(ConversionTask, StartsWithMinusOneAndCopiesEveryField)
{
    // -1 marks fields that BuildTask has not filled yet.
    CConversionTask fresh;
    EXPECT_EQ(fresh.InputFormat, -1);
    EXPECT_EQ(fresh.InputRate, -1);
    EXPECT_EQ(fresh.InputChannels, -1);
    EXPECT_EQ(fresh.OutputFormat, -1);
    EXPECT_EQ(fresh.OutputRate, -1);
    EXPECT_EQ(fresh.OutputChannels, -1);
    EXPECT_TRUE(fresh.SourcePath.empty() && fresh.DestPath.empty());
    EXPECT_FALSE(fresh.Decoding.IsSet() || fresh.Encoding.IsSet() || fresh.Processing.IsSet());

    // Changes made to the original after copying must not reach the copy. EncoderRing is copied as
    // the same pointer, so both tasks point at one ring.
    SampleRing ring(16);
    CConversionTask task;
    task.SourcePath = "/in/x.wav";
    task.DestPath = "/out/x.mp3";
    task.OutputRate = 22050;
    task.TotalSamples = 12345;
    task.RateRatio = 0.5;
    task.Decoding.Set();
    task.EncoderRing = &ring;
    CConversionTask copy = task;
    task.SourcePath = "changed";
    task.Decoding.Clear();
    EXPECT_EQ(copy.SourcePath, "/in/x.wav");
    EXPECT_EQ(copy.DestPath, "/out/x.mp3");
    EXPECT_EQ(copy.OutputRate, 22050);
    EXPECT_EQ(copy.TotalSamples, 12345u);
    EXPECT_EQ(copy.RateRatio, 0.5);
    EXPECT_TRUE(copy.Decoding.IsSet());
    EXPECT_EQ(copy.EncoderRing, &ring);
}

TEST(NearestRate, ScansTheTableUpwards)
{
    // NearestRate returns the first rate at or above its input and never goes past 44100. 0 gives
    // 8000, 11026 gives 12000, and 48000 gives 44100.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 8000}, {1, 8000}, {8000, 8000}, {8001, 11025}, {11025, 11025}, {11026, 12000},
        {12001, 16000}, {16001, 22050}, {22051, 24000}, {24001, 32000}, {32001, 44100},
        {44100, 44100}, {48000, 44100}, {4000000000u, 44100}};
    for (auto [in, out] : cases)
        EXPECT_EQ(NearestRate(in), out) << in;
}

TEST(AudioSeconds, DividesByRateTimesChannelsAndNeverByZero)
{
    CConversionTask task;
    task.OutputRate = 44100;
    task.OutputChannels = 2;
    EXPECT_FLOAT_EQ(AudioSeconds(task, 88200), 1.0f);
    EXPECT_FLOAT_EQ(AudioSeconds(task, 0), 0.0f);
    task.OutputChannels = 0;
    EXPECT_EQ(AudioSeconds(task, 88200), 0.0f);
    task.OutputChannels = 2;
    task.OutputRate = 0;
    EXPECT_EQ(AudioSeconds(task, 88200), 0.0f);
}

TEST(Tables, LookupsStayInside)
{
    // Index 0 and indexes outside 1 to 8 give 0, which BuildTask treats as automatic, as the
    // "WavFreq past the table" row shows.
    EXPECT_EQ(TableRate(0), 0u);
    EXPECT_EQ(TableRate(1), 8000u);
    EXPECT_EQ(TableRate(8), 44100u);
    EXPECT_EQ(TableRate(9), 0u);
    EXPECT_EQ(TableRate(-1), 0u);
    // Indexes outside 0 to 16 fall back to 128, the same bitrate as index 11.
    EXPECT_EQ(TableBitrate(0), 8u);
    EXPECT_EQ(TableBitrate(11), 128u);
    EXPECT_EQ(TableBitrate(16), 320u);
    EXPECT_EQ(TableBitrate(17), 128u);
    EXPECT_EQ(TableBitrate(-5), 128u);
    // Of the values tried, only 1 gives Wav; 2 and every unknown value give Mp3.
    EXPECT_EQ(OutputFormatOf(1), Wav);
    EXPECT_EQ(OutputFormatOf(2), Mp3);
    for (const int unknown : {0, 3, -1, 32767})
        EXPECT_EQ(OutputFormatOf(unknown), Mp3) << unknown;
    // 0 to 64 pass through as a channel count, and anything else becomes 0, automatic.
    EXPECT_EQ(WavChannelsOf(0), 0);
    EXPECT_EQ(WavChannelsOf(1), 1);
    EXPECT_EQ(WavChannelsOf(64), 64);
    for (const int automatic : {65, -1, 2147483647})
        EXPECT_EQ(WavChannelsOf(automatic), 0) << automatic;
}

TEST(ConversionSettings, DefaultsAreMp3At128AutomaticRateAndChannels)
{
    ConversionSettings s;
    EXPECT_EQ(s.OutputFormat, Mp3);
    EXPECT_EQ(s.WavSubFormat, 1);
    EXPECT_EQ(s.WavFreq, 0);
    EXPECT_EQ(s.WavChannel, 0);
    // LameBits holds a table index, so its default is checked through TableBitrate as 128.
    EXPECT_EQ(TableBitrate(s.LameBits), 128u);
    EXPECT_EQ(s.LameChannel, 0);
    EXPECT_EQ(s.Mp3Freq, 0);
}

} // namespace
