#include "WavWriter.h"

#include "StageJob.h"
#include "TestAudio.h"
#include "Tick.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <thread>

namespace {

using namespace testaudio;

constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();

// Samples already on the grid of the output format, so they must come back bit-exact:
// random values of the given width shifted to full scale, led by both extremes.
std::vector<std::int32_t> OnGrid(int bits, std::size_t count, std::uint32_t seed = 7)
{
    std::mt19937 random(seed);
    const int shift = 32 - bits;
    std::uniform_int_distribution<std::int32_t> value(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
    std::vector<std::int32_t> samples(count);
    for (auto& s : samples)
        s = static_cast<std::int32_t>(static_cast<std::uint32_t>(value(random)) << shift);
    if (count > 0)
        samples[0] = Min;
    if (count > 1)
        samples[1] = static_cast<std::int32_t>((static_cast<std::uint32_t>(1 << (bits - 1)) - 1) << shift);
    return samples;
}

// A writer stage: a stereo 16-bit task at 44100 Hz unless changed, writing dir/out.wav.
struct Writer : WriterStage {
    Writer(std::int32_t rate = 44100, std::int32_t channels = 2, std::int16_t subformat = 1)
        : WriterStage(Settings(subformat))
    {
        Task().OutputRate = rate;
        Task().OutputChannels = channels;
        Task().DestPath = Dir / "out.wav";
    }
    static ConversionSettings Settings(std::int16_t subformat)
    {
        ConversionSettings settings = OutputTo(1);
        settings.WavSubFormat = subformat;
        return settings;
    }
};

struct FormatCase {
    const char* Name;
    std::int16_t WavSubFormat;
    int Rate;
    int Channels;
    std::size_t Frames;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Name; }

class WavWriterFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(WavWriterFormats, WritesPcmAtTheTaskFormatBitExact)
{
    const FormatCase& c = GetParam();
    Writer w(c.Rate, c.Channels, c.WavSubFormat);
    const bool eightBit = c.WavSubFormat == 0;
    const auto samples = OnGrid(eightBit ? 8 : 16, c.Frames * c.Channels);
    w.Queue(samples);
    w.Expect(samples.size());

    // Decoder and effects have ended: the writer drains the ring and finishes.
    EXPECT_EQ(WriteWav(w.Stage.Job), 1);

    // A plain PCM RIFF/WAVE file.
    const SoundFile file = ReadSoundFile(w.Task().DestPath);
    EXPECT_EQ(ReadBytes(w.Task().DestPath).substr(0, 4), "RIFF");
    EXPECT_EQ(file.Format, SF_FORMAT_WAV | (eightBit ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16));
    EXPECT_EQ(file.Rate, c.Rate);
    EXPECT_EQ(file.Channels, c.Channels);
    EXPECT_EQ(file.Samples, samples);

    EXPECT_TRUE(w.Stage.Run->Lines().empty());
    EXPECT_EQ(w.Run().FileDone.load(), samples.size());
    EXPECT_EQ(w.Run().OverallDone.load(), samples.size());
    EXPECT_FLOAT_EQ(w.Run().FileSeconds.load(), static_cast<float>(c.Frames) / c.Rate);
    EXPECT_FLOAT_EQ(w.Run().OverallSeconds.load(), static_cast<float>(c.Frames) / c.Rate);
    const auto reports = w.Stage.Run->Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().Wait) << "the last report is delivered synchronously";
    const float whole = samples.empty() ? 0.0f : 100.0f; // an empty task has no percentage
    EXPECT_FLOAT_EQ(reports.back().File, whole);
    EXPECT_FLOAT_EQ(reports.back().Batch, whole);
    EXPECT_TRUE(w.Run().Running.IsSet());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavWriterFormats,
    testing::Values(FormatCase{"U8Mono8000", 0, 8000, 1, 3 * 4096 + 100},
                    FormatCase{"Pcm16StereoTwoBlocks", 1, 44100, 2, 8192},
                    FormatCase{"Pcm16SixChannels22050", 1, 22050, 6, 5000},
                    FormatCase{"AnyNonzeroIs16Bit", 5, 11025, 2, 1},
                    FormatCase{"U8StereoEmpty", 0, 32000, 2, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// While the decoder or the effects still run, the writer takes only full blocks of
// OutputChannels x 4096 samples; once both have ended it takes the rest, maybe nothing.
TEST(WavWriter, WritesFullBlocksThenAShorterLastOne)
{
    for (std::size_t rest : {100u, 0u}) {
        SCOPED_TRACE(rest);
        Writer w;
        const auto samples = OnGrid(16, 2 * 8192 + rest);
        w.Task().Decoding.Set();
        w.Queue(samples);
        w.Expect(samples.size());
        std::thread writer([&] { EXPECT_EQ(WriteWav(w.Stage.Job), 1); });

        ASSERT_TRUE(WaitUntil([&] { return w.Done() == 2 * 8192; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(w.Done(), 2u * 8192u) << "a partial block is held back while decoding";
        EXPECT_EQ(w.Stage.Processed().Readable(0), rest);

        w.Task().Decoding.Clear();
        writer.join();
        EXPECT_EQ(w.Done(), samples.size());
        EXPECT_EQ(ReadSoundFile(w.Task().DestPath).Samples, samples);
    }
}

TEST(WavWriter, PauseStallsWritingAndResumeContinues)
{
    Writer w;
    const auto samples = OnGrid(16, 5 * 8192 + 10);
    w.Task().Processing.Set();
    w.Run().Paused.Set();
    w.Queue(samples, 0, 3 * 8192);
    std::thread writer([&] { EXPECT_EQ(WriteWav(w.Stage.Job), 1); });

    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(w.Done(), 0u);
    EXPECT_EQ(w.Stage.Processed().Readable(0), 3u * 8192u);

    w.Run().Paused.Clear();
    ASSERT_TRUE(WaitUntil([&] { return w.Done() == 3 * 8192; }));
    w.Run().Paused.Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // a block in progress may finish
    w.Queue(samples, 3 * 8192);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(w.Done(), 3u * 8192u);

    w.Run().Paused.Clear();
    w.Task().Processing.Clear();
    writer.join();
    EXPECT_EQ(w.Done(), samples.size());
    EXPECT_EQ(ReadSoundFile(w.Task().DestPath).Samples, samples);
}

// The tick count wraps every 49.7 days; across the wrap the writers still report about
// ten times a second, not at every turn of their loop.
TEST(WavWriter, ProgressKeepsItsPaceAcrossTheTickWrap)
{
    struct TickNearItsWrap {
        explicit TickNearItsWrap(std::uint32_t milliseconds)
        {
            SetTickCountOffset(0);
            SetTickCountOffset(0u - milliseconds - GetTickCount());
        }
        ~TickNearItsWrap() { SetTickCountOffset(0); }
    } wrap(150);

    Writer w;
    w.Task().Processing.Set(); // the writer waits for blocks, checking the time each millisecond
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] { EXPECT_EQ(WriteWav(w.Stage.Job), 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    w.Task().Processing.Clear();
    writer.join();

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const auto reports = w.Stage.Run->Reports();
    const auto timed = std::count_if(reports.begin(), reports.end(), [](const auto& r) { return !r.Wait; });
    EXPECT_LE(timed, elapsed.count() / 100 + 1);
    EXPECT_GE(timed, 3);
}

TEST(WavWriter, CancelMidFileLeavesAValidShorterFile)
{
    Writer w(22050, 1);
    const auto samples = OnGrid(16, 3 * 4096 + 50);
    w.Task().Decoding.Set();
    w.Queue(samples);
    w.Expect(10 * 3 * 4096);
    std::thread writer([&] { EXPECT_EQ(WriteWav(w.Stage.Job), 1); });
    ASSERT_TRUE(WaitUntil([&] { return w.Done() == 3 * 4096; }));
    w.Run().Running.Clear();
    writer.join();

    const SoundFile file = ReadSoundFile(w.Task().DestPath);
    EXPECT_EQ(file.Rate, 22050);
    EXPECT_EQ(file.Frames, 3 * 4096);
    EXPECT_TRUE(std::equal(file.Samples.begin(), file.Samples.end(), samples.begin()));
    const auto reports = w.Stage.Run->Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().Wait);
    EXPECT_FLOAT_EQ(reports.back().File, 10.0f);
}

std::uint64_t LittleEndian(const std::string& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// A WAV header's sizes are 32-bit. libsndfile writes the header when the file is closed:
// the file's size then chooses between WAV and RF64, and the frames written give the data
// size. A sparse extension past 4 GiB while the writer waits makes the file that large
// without writing 4 GiB: it must then get an RF64 header, whose sizes are 64-bit (the RIFF
// size, past 4 GiB, shows it), where a WAV header would wrap. A file that fits stays WAV.
TEST(WavWriter, PastFourGibTheHeaderIsRf64AndBelowAWav)
{
    struct Case {
        const char* Name;
        bool LongEstimate; // the task expects more than 2 GiB of output
        bool Huge;         // the file ends up past 4 GiB
        const char* Header;
        int Format;
    };
    const Case cases[] = {
        {"short", false, false, "RIFF", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"expected long, came out short", true, false, "RIFF", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
        {"past 4 GiB", true, true, "RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Writer w;
        const auto samples = OnGrid(16, 8192);
        w.Queue(samples);
        w.Expect(samples.size());
        if (c.LongEstimate)
            w.Task().TotalSamples = 3ULL << 30;
        w.Task().Processing.Set(); // the effects still run: the writer waits for more
        int result = -1;
        std::thread writer([&] { result = WriteWav(w.Stage.Job); });
        const bool wrote = WaitUntil([&] { return w.Done() == samples.size(); });
        // Grown to 5 GiB while the writer waits, sparsely: nothing near 4 GiB is written.
        const std::uint64_t size = 5ULL << 30;
        if (c.Huge && wrote)
            std::filesystem::resize_file(w.Task().DestPath, size);
        w.Task().Processing.Clear();
        writer.join();
        ASSERT_TRUE(wrote);
        ASSERT_EQ(result, 1);

        std::string head(512, '\0');
        std::ifstream(w.Task().DestPath, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head.substr(0, 4), c.Header);
        const SoundFile file = ReadSoundFile(w.Task().DestPath);
        EXPECT_EQ(file.Format, c.Format);
        EXPECT_EQ(file.Samples, samples);
        if (c.Huge) {
            ASSERT_EQ(head.substr(12, 4), "ds64");
            EXPECT_EQ(LittleEndian(head, 20, 8), size - 8) << "RIFF size";
            EXPECT_EQ(LittleEndian(head, 28, 8), samples.size() * 2) << "data size";
        }
    }
}

TEST(WavWriter, FullDiskIsAWriteErrorThatStopsTheBatch)
{
    Writer w;
    const auto samples = OnGrid(16, 200000);
    w.Queue(samples);
    w.Expect(samples.size());
    int result;
    {
        FileSizeLimit limit(64 * 1024);
        result = WriteWav(w.Stage.Job);
    }

    EXPECT_EQ(result, 0);
    EXPECT_FALSE(w.Run().Running.IsSet());
    const auto lines = w.Stage.Run->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, LogError);
    EXPECT_EQ(lines[0].Text, "Output file write error");
    EXPECT_LT(w.Done(), samples.size());
    // Closed, so what fitted is a readable WAV file.
    const SoundFile file = ReadSoundFile(w.Task().DestPath);
    EXPECT_GE(file.Samples.size(), w.Done());
    EXPECT_TRUE(std::equal(file.Samples.begin(), file.Samples.end(), samples.begin()));
}

// A writer that cannot start clears Running, or the other stages would wait on full
// rings for ever.
TEST(WavWriter, WriterThatCannotStartStopsTheBatch)
{
    struct Case {
        const char* Name;
        std::int32_t Rate;
        std::int32_t Channels;
        std::string Dest; // relative to the temp folder
        const char* Line;
    };
    const std::vector<Case> cases = {
        {"no channels", 44100, 0, "a.wav", "Invalid format!"},
        {"task never filled in", -1, -1, "a.wav", "Invalid format!"},
        {"negative rate", -8000, 2, "a.wav", "Invalid format!"},
        {"missing folder", 44100, 2, "missing/a.wav", nullptr},
        {"a folder in the way", 44100, 2, "folder", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Writer w(c.Rate, c.Channels);
        std::filesystem::create_directory(w.Dir / "folder");
        w.Task().DestPath = w.Dir / c.Dest;
        const auto samples = OnGrid(16, 8192);
        w.Queue(samples);

        EXPECT_EQ(WriteWav(w.Stage.Job), 0);
        EXPECT_FALSE(w.Run().Running.IsSet());
        const auto lines = w.Stage.Run->Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].Level, LogError);
        EXPECT_EQ(lines[0].Text, c.Line ? std::string(c.Line)
                                         : "Error : could not open file : " + w.Task().DestPath);
        EXPECT_EQ(w.Stage.Processed().Readable(0), samples.size());
    }
}

} // namespace
