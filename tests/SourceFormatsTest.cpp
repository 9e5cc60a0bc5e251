// Every kind of source beyond WAV and MP3, made by the installed tools: the probe against
// ffprobe and the ffmpeg tool's decode, the reader against that decode (bit for bit for
// lossless codecs and for what FFmpeg's own decoders decode), and the 10-bit cut of
// lossy sources as for MP3 sources, of lossless ones as for WAV sources.

#include "AudioFormat.h"
#include "EngineContext.h"
#include "FileConverter.h"
#include "MediaProbe.h"
#include "SourceCases.h"
#include "SourceFormat.h"
#include "StageJob.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace testaudio;

// Where two decodes first differ, as text; empty when they are the same.
std::string FirstDifference(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b)
{
    if (a.size() != b.size())
        return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "sample " + std::to_string(i) + ": " + std::to_string(a[i]) + " and " + std::to_string(b[i]);
    return {};
}

std::int64_t LargestDifference(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b)
{
    std::int64_t largest = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max<std::int64_t>(largest, std::llabs(static_cast<std::int64_t>(a[i]) - b[i]));
    return largest;
}

class SourceFormats : public ::testing::TestWithParam<SourceCase> {
protected:
    TempDir dir;
    std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();

    // What the reader queues for a batch with these settings, as the probe queued it.
    std::vector<std::int32_t> Decode(const FileEntry& entry, const ConversionSettings& settings)
    {
        StageJob stage(settings);
        CConversionTask& task = stage.Task();
        task.SourcePath = entry.Folder + entry.Name;
        task.InputFormat = entry.Info.Format;
        task.InputDecoder = entry.Info.Decoder;
        task.InputRate = static_cast<std::int32_t>(entry.Info.SampleRate);
        task.InputChannels = static_cast<std::int32_t>(entry.Info.Channels);
        RingDrain drain(stage.Decoded());
        EXPECT_EQ(ReadSource(stage.Job), 1);
        std::vector<std::int32_t> samples = drain.Stop();
        for (const RecordingRun::Line& line : stage.Run->Lines())
            ADD_FAILURE() << "logged: " << line.Text;
        return samples;
    }
};

TEST_P(SourceFormats, ProbeAndReaderAgreeWithTheTools)
{
    const SourceCase& c = GetParam();
    const std::string path = MakeSource(c, dir.Path());
    const FileEntry entry = ProbeEntry(path, *context);
    ASSERT_EQ(entry.Message, "");
    ASSERT_EQ(entry.Info.Invalid, 0);
    EXPECT_EQ(TypeText(entry.Extension, entry.Info), c.Type);
    EXPECT_EQ(entry.Info.Decoder, c.Decoder);

    auto probed = ProbeWithTool(path);
    EXPECT_EQ(std::to_string(entry.Info.SampleRate), probed["sample_rate"]);
    EXPECT_EQ(std::to_string(entry.Info.Channels), probed["channels"]);
    const SoundFile reference = ReferenceDecode(path);
    ASSERT_EQ(reference.Rate, c.RateDecoded());
    EXPECT_EQ(entry.Info.SampleCount, reference.Frames * c.Channels) << "the probe's length is the decoded one";
    EXPECT_DOUBLE_EQ(entry.Info.Duration, static_cast<double>(reference.Frames) / reference.Rate);

    ConversionSettings plain = OutputTo(Wav);
    plain.FullPrecision = true;
    const std::vector<std::int32_t> whole = Decode(entry, plain);
    ASSERT_EQ(whole.size(), reference.Samples.size()) << "the ffmpeg tool's length, to the sample";
    // FFmpeg's decoders are the tool's own; libsndfile decodes Vorbis and Opus with the
    // reference libraries, which round otherwise.
    if (c.Lossless || c.Decoder == static_cast<int>(SourceDecoder::FFmpeg))
        EXPECT_EQ(FirstDifference(whole, reference.Samples), "");
    else
        EXPECT_LT(LargestDifference(whole, reference.Samples), 1 << 21) << "within 2^-10 of full scale";

    // Lossy sources are cut to 10 bits whatever the output, as MP3 sources are; lossless
    // ones only for MP3 output, as WAV sources are.
    const std::vector<std::int32_t> toWav = Decode(entry, OutputTo(Wav));
    EXPECT_EQ(FirstDifference(toWav, c.Lossless ? whole : Masked(whole)), "");
    EXPECT_EQ(FirstDifference(Decode(entry, OutputTo(Mp3)), Masked(whole)), "");
}

INSTANTIATE_TEST_SUITE_P(Table, SourceFormats, ::testing::ValuesIn(SourceCases()),
                         [](const auto& info) { return std::string(info.param.Id); });

// The contract of the readers beyond WAV and MP3, with a source longer than the ring: a
// reader whose ring is not emptied (the encoder paused) waits with it full and goes on
// when it empties, and a cancel ends it at once, without a line.
struct LongSource {
    const char* Id;
    const char* Command; // makes {out} from {in}
    const char* Name;
};

void PrintTo(const LongSource& c, std::ostream* os) { *os << c.Id; }

class LongSources : public ::testing::TestWithParam<LongSource> {};

TEST_P(LongSources, WaitForRoomAndStopWhenCancelled)
{
    TempDir dir;
    const std::string wav = dir / "long.wav";
    WriteWav(wav, 44100, 2, 44100 * 30, Signal::Sweep);
    const std::string longer = dir / GetParam().Name;
    std::string command = GetParam().Command;
    command.replace(command.find("{in}"), 4, Quote(wav));
    command.replace(command.find("{out}"), 5, Quote(longer));
    ASSERT_EQ(testaudio::Run(command + " 2>&1"), 0);
    const auto context = std::make_shared<EngineContext>();
    const FileEntry entry = ProbeEntry(longer, *context);
    ASSERT_GT(entry.Info.SampleCount, 2 * static_cast<std::int64_t>(SampleRingCapacity)) << "longer than the ring";

    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "paused");
        StageJob stage(OutputTo(Wav));
        CConversionTask& task = stage.Task();
        task.SourcePath = longer;
        task.InputFormat = entry.Info.Format;
        task.InputDecoder = entry.Info.Decoder;
        task.InputRate = static_cast<std::int32_t>(entry.Info.SampleRate);
        task.InputChannels = static_cast<std::int32_t>(entry.Info.Channels);
        std::atomic<int> result{-1};
        std::thread reader([&] { result = ReadSource(stage.Job); });
        ASSERT_TRUE(WaitUntil([&] { return stage.Decoded().Free() < 8192; })) << "the ring fills";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(result, -1) << "the reader waits for room";
        std::vector<std::int32_t> taken;
        if (cancel) {
            stage.Run->Running.Clear();
            EXPECT_TRUE(WaitUntil([&] { return result != -1; }, std::chrono::seconds(2))) << "a cancel ends it at once";
            RingDrain unblock(stage.Decoded()); // so that a reader which missed the cancel ends too
            reader.join();
        } else {
            RingDrain drain(stage.Decoded());
            reader.join();
            taken = drain.Stop();
            EXPECT_EQ(static_cast<std::int64_t>(taken.size()), entry.Info.SampleCount) << "all of it, once room came";
        }
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(stage.Run->Lines().empty()) << stage.Run->Lines().front().Text;
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, LongSources,
                         ::testing::Values(LongSource{"LibsndfileFlac", "flac -s -o {out} {in}", "a.flac"},
                                           LongSource{"FFmpegAlac", "ffmpeg -v error -i {in} -c:a alac {out}", "a.m4a"}),
                         [](const auto& info) { return std::string(info.param.Id); });

// Whether this process has mapped a library whose file name holds name.
bool Mapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find(name) != std::string::npos;
}

bool FFmpegLoaded() { return Mapped("libavcodec"); }

TEST(FFmpegModule, IsLoadedOnlyForASourceThatNeedsIt)
{
    if (Mapped("orlenza_ffmpeg.so"))
        GTEST_SKIP() << "an earlier test in this process needed FFmpeg (ctest runs each test alone)";
    TempDir dir;
    const auto context = std::make_shared<EngineContext>();
    const auto cases = SourceCases();
    const auto flac = std::find_if(cases.begin(), cases.end(), [](const SourceCase& c) { return c.Id == std::string("Flac"); });
    const auto m4a = std::find_if(cases.begin(), cases.end(), [](const SourceCase& c) { return c.Id == std::string("M4aAac"); });
    ASSERT_TRUE(flac != cases.end() && m4a != cases.end());
    ASSERT_FALSE(FFmpegLoaded()) << "linked into the test program";

    const std::string flacPath = MakeSource(*flac, dir.Path());
    ASSERT_EQ(ProbeEntry(flacPath, *context).Info.Invalid, 0);
    EXPECT_FALSE(FFmpegLoaded()) << "a FLAC source is libsndfile's";

    std::filesystem::create_directory(dir / "m4a");
    const FileEntry entry = ProbeEntry(MakeSource(*m4a, dir / "m4a"), *context);
    EXPECT_EQ(entry.Message, "");
    EXPECT_EQ(entry.Info.Decoder, static_cast<int>(SourceDecoder::FFmpeg));
    EXPECT_TRUE(FFmpegLoaded());
}

} // namespace
