#include "AudioFormat.h"
#include "Mp3Stream.h"
#include "Mp3Writer.h"
#include "RecordingRun.h"
#include "RingFeeder.h"
#include "StageJob.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>

namespace {

using testaudio::HasInfoTag;
using testaudio::ReadBytes;
using testaudio::TempDir;
using testaudio::WriteBytes;

struct Stereo {
    double Left = 0, Right = 0;
};

// Root mean square per channel of full-scale 32-bit samples, as a fraction of full scale.
Stereo Rms(const std::vector<std::int32_t>& samples, int channels)
{
    double sum[2] = {0, 0};
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const double v = samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] / 2147483648.0;
            sum[c] += v * v;
        }
    const double n = std::max<double>(1.0, static_cast<double>(frames));
    return {std::sqrt(sum[0] / n), std::sqrt(sum[channels - 1] / n)};
}

// Channel mode bits of the first frame header: 0 stereo, 1 joint stereo, 3 mono.
int HeaderMode(const std::string& path)
{
    const std::string bytes = ReadBytes(path);
    return bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0xFF
               ? static_cast<unsigned char>(bytes[3]) >> 6
               : -1;
}

// A sine with the right channel at half the left's level, so that a swapped or mixed
// pair shows in the levels.
std::vector<std::int32_t> TestSignal(std::uint32_t rate, int channels, std::int64_t frames)
{
    auto samples = testaudio::Generate(testaudio::Signal::Sine, static_cast<int>(rate), channels, frames);
    if (channels == 2)
        for (std::size_t i = 1; i < samples.size(); i += 2)
            samples[i] *= 0.5;
    return testaudio::FullScale(samples);
}

class Mp3WriterTest : public ::testing::Test {
protected:
    void TearDown() override { SetEncoderLibraryPath(""); }

    // A job of a new run object (run) with the given bit-rate setting.
    FileJob MakeJob(std::uint32_t rate, int channels, std::int16_t lameBits, const std::string& dest,
                    std::uint64_t totalSamples)
    {
        ConversionSettings settings;
        settings.LameBits = lameBits;
        return testaudio::Mp3Job(run, settings, rate, channels, dest, totalSamples);
    }

    // Runs EncodeMp3 on this thread while a feeder thread plays the effects stage.
    int Encode(FileJob& job, std::vector<std::int32_t> samples, std::size_t stopAfter = SIZE_MAX,
               std::function<void()> atStop = {})
    {
        testaudio::RingFeeder feeder(job, std::move(samples), stopAfter, std::move(atStop));
        const int result = EncodeMp3(job);
        feeder.Join();
        return result;
    }

    TempDir dir;
    std::shared_ptr<RecordingRun> run; // made by MakeJob
};

struct FileCase {
    std::uint32_t Rate;
    int Channels;
    std::int16_t LameBits;
    std::uint32_t Kbps; // what the file must have
    bool Tag;           // whether a frame at this rate holds LAME's Info tag
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.Rate << " Hz " << c.Channels << " ch LameBits " << c.LameBits;
}

class Mp3WriterFiles : public Mp3WriterTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(Mp3WriterFiles, WritesTheRequestedStream)
{
    const FileCase& c = GetParam();
    // Half a second and a bit, so the last block is shorter than a chunk.
    const std::int64_t frames = c.Rate / 2 + 101;
    const auto input = TestSignal(c.Rate, c.Channels, frames);
    const std::string path = dir / "out.mp3";
    FileJob job = MakeJob(c.Rate, c.Channels, c.LameBits, path, input.size());

    ASSERT_EQ(Encode(job, input), 1);

    const std::uint32_t requested = TableBitrate(c.LameBits);
    std::vector<std::string> expectedLines;
    if (requested != c.Kbps)
        expectedLines.push_back("Bit rate " + std::to_string(requested) + " kbit/s is not available at "
                                + std::to_string(c.Rate) + " Hz, using " + std::to_string(c.Kbps) + " kbit/s.");
    EXPECT_EQ(run->Texts(), expectedLines);
    for (const auto& line : run->Lines())
        EXPECT_EQ(line.Level, LogInfo);
    EXPECT_TRUE(run->ErrorBoxes().empty());
    EXPECT_TRUE(run->Running.IsSet());
    EXPECT_EQ(run->FileDone, input.size());
    const auto reports = run->Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().Wait);
    EXPECT_FLOAT_EQ(reports.back().File, 100.0f);

    auto probe = testaudio::ProbeWithTool(path);
    EXPECT_EQ(probe["codec_name"], "mp3");
    EXPECT_EQ(probe["sample_rate"], std::to_string(c.Rate));
    EXPECT_EQ(probe["channels"], std::to_string(c.Channels));
    EXPECT_EQ(probe["bit_rate"], std::to_string(c.Kbps * 1000));
    EXPECT_EQ(HeaderMode(path), c.Channels == 1 ? 3 : 0);
    EXPECT_EQ(HasInfoTag(ReadBytes(path)), c.Tag);

    const auto decoded = testaudio::DecodeMp3WithTool(path);
    EXPECT_EQ(decoded.Rate, static_cast<int>(c.Rate));
    ASSERT_EQ(decoded.Channels, c.Channels);
    if (c.Tag) {
        // The tag carries the encoder delay and padding: a player gets exactly what was fed.
        EXPECT_EQ(decoded.Frames, frames);
    } else {
        EXPECT_GE(decoded.Frames, frames);
        EXPECT_LE(decoded.Frames, frames + 3 * 1152);
    }
    const Stereo fed = Rms(input, c.Channels);
    const Stereo got = Rms(decoded.Samples, c.Channels);
    EXPECT_NEAR(got.Left / fed.Left, 1.0, 0.25);
    EXPECT_NEAR(got.Right / fed.Right, 1.0, 0.25);
}

// The encoder configuration against the published LHV1 layout, byte for byte: each
// field at its offset with its width, and every byte of no listed field zero.
TEST(Mp3Config, FollowsTheEncoderTableFieldByField)
{
    struct Field {
        const char* Name;
        std::size_t Offset;
        std::size_t Width;
        std::int64_t Value;
    };
    struct Case {
        std::int32_t Rate;
        std::int32_t Channels;
        std::int16_t LameBits;
        std::int64_t Mode; // BE_MP3_MODE_MONO 3, BE_MP3_MODE_STEREO 0
        std::int64_t Kbps;
    };
    for (const Case& c : {Case{22050, 1, 11, 3, 128}, Case{44100, 2, 16, 0, 320}, Case{8000, 1, 0, 3, 8},
                          Case{32000, 2, 7, 0, 64}}) {
        SCOPED_TRACE(std::to_string(c.Rate) + " Hz, " + std::to_string(c.Channels) + " channels");
        const Field table[] = {
            {"dwConfig", 0, 4, 256},      {"dwStructVersion", 4, 4, 1}, {"dwStructSize", 8, 4, 331},
            {"dwSampleRate", 12, 4, c.Rate}, {"dwReSampleRate", 16, 4, 0}, {"nMode", 20, 4, c.Mode},
            {"dwBitrate", 24, 4, c.Kbps}, {"dwMaxBitrate", 28, 4, 0},   {"nPreset", 32, 4, -1},
            {"dwMpegVersion", 36, 4, 1},  {"dwPsyModel", 40, 4, 0},     {"dwEmphasis", 44, 4, 0},
            {"bPrivate", 48, 4, 0},       {"bCRC", 52, 4, 0},           {"bCopyright", 56, 4, 0},
            {"bOriginal", 60, 4, 0},      {"bWriteVBRHeader", 64, 4, 1}, {"bEnableVBR", 68, 4, 0},
            {"nVBRQuality", 72, 4, 0},    {"dwVbrAbr_bps", 76, 4, 0},   {"nVbrMethod", 80, 4, 0},
            {"bNoRes", 84, 4, 1},         {"bStrictIso", 88, 4, 0},     {"nQuality", 92, 2, 0xF609},
        };
        const BE_CONFIG config = MakeMp3Config(c.Rate, c.Channels, TableBitrate(c.LameBits));
        std::uint8_t bytes[331];
        static_assert(sizeof config == sizeof bytes);
        std::memcpy(bytes, &config, sizeof bytes);

        std::size_t listedEnd = 0;
        for (const Field& field : table) {
            std::uint64_t raw = 0;
            for (std::size_t i = 0; i < field.Width; ++i)
                raw |= std::uint64_t{bytes[field.Offset + i]} << (8 * i); // little endian
            const std::int64_t value = field.Value < 0 ? static_cast<std::int32_t>(raw) : static_cast<std::int64_t>(raw);
            EXPECT_EQ(value, field.Value) << field.Name;
            listedEnd = field.Offset + field.Width;
        }
        for (std::size_t i = listedEnd; i < sizeof bytes; ++i)
            ASSERT_EQ(bytes[i], 0) << "byte " << i << " belongs to no listed field";
    }
}

INSTANTIATE_TEST_SUITE_P(
    RatesChannelsBitRates, Mp3WriterFiles,
    ::testing::Values(
        FileCase{8000, 1, 0, 8, false}, FileCase{8000, 2, 7, 64, true},
        FileCase{8000, 1, 11, 64, true}, // the default 128 kbit/s does not exist at 8 kHz
        FileCase{11025, 1, 2, 24, false}, FileCase{11025, 2, 7, 64, true},
        FileCase{12000, 1, 4, 40, true}, FileCase{12000, 2, 16, 64, true},
        FileCase{16000, 1, 1, 16, false}, FileCase{16000, 2, 12, 160, true},
        FileCase{22050, 1, 11, 128, true}, FileCase{22050, 2, 8, 80, true},
        FileCase{24000, 1, 3, 32, false}, FileCase{24000, 2, 13, 160, true},
        FileCase{32000, 1, 3, 32, false}, FileCase{32000, 2, 16, 320, true},
        FileCase{44100, 1, 5, 48, false}, FileCase{44100, 1, 16, 320, true},
        FileCase{44100, 2, 11, 128, true},
        FileCase{44100, 2, 0, 32, false})); // 8 kbit/s does not exist at 44.1 kHz

TEST_F(Mp3WriterTest, FailuresToStartPostTheirLineAndStopTheBatch)
{
    const std::string notALibrary = dir / "lame_enc.so";
    WriteBytes(notALibrary, "not a library");
    struct Case {
        const char* Name;
        std::string Library; // empty: the default
        std::uint32_t Rate;
        std::string Dest;
        std::string Line;
        std::vector<std::string> Boxes;
        bool FileLeft;
        std::string Reason; // the start of the one reason; empty for none
    };
    const std::string dest = dir / "out.mp3";
    const std::string unwritable = dir / "no such folder/out.mp3";
    const Case cases[] = {
        {"missing library", dir / "missing/lame_enc.so", 44100, dest, "Error loading lame_enc.so",
         {"Error Loading lame_enc.so"}, false,
         "cannot load lame_enc.so: " + (dir / "missing/lame_enc.so") + ": cannot open shared object file"},
        {"not a library", notALibrary, 44100, dest, "Error loading lame_enc.so", {"Error Loading lame_enc.so"}, false,
         "cannot load lame_enc.so: " + notALibrary + ": "},
        {"missing entry point", ORLENZA_TEST_ENCODER_WITHOUT_DEINIT, 44100, dest, "Unable to get LAME interfaces",
         {"Unable to Get LAME Interfaces"}, false,
         "cannot load lame_enc.so: " ORLENZA_TEST_ENCODER_WITHOUT_DEINIT ": undefined symbol: beDeinitStream"},
        {"file cannot be created", "", 44100, unwritable, "Error creating file " + unwritable, {}, false,
         "cannot create " + unwritable + ": No such file or directory"},
        {"rate MP3 lacks", "", 44000, dest, "Error opening encoding stream (2)", {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(dest);
        SetEncoderLibraryPath(c.Library);
        FileJob job = MakeJob(c.Rate, 2, 11, c.Dest, 44100);

        EXPECT_EQ(Encode(job, TestSignal(c.Rate, 2, 22050)), 0);

        const auto lines = run->Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].Text, c.Line);
        EXPECT_EQ(lines[0].Level, LogError);
        EXPECT_EQ(run->ErrorBoxes(), c.Boxes);
        const auto reasons = run->Reasons();
        ASSERT_EQ(reasons.size(), c.Reason.empty() ? 0u : 1u);
        if (!c.Reason.empty()) {
            EXPECT_EQ(reasons[0].rfind(c.Reason, 0), 0u) << reasons[0];
        }
        EXPECT_FALSE(run->Running.IsSet());
        EXPECT_EQ(std::filesystem::exists(dest), c.FileLeft);
    }
}

TEST_F(Mp3WriterTest, EncoderFailuresMidStreamPostTheirLineAndLeaveTheFileUnfinished)
{
    struct Case {
        const char* Name;
        const char* Library;
        const char* Line;
    };
    const Case cases[] = {
        {"the third chunk fails", ORLENZA_TEST_ENCODER_FAILING_CHUNK, "beEncodeChunk() failed (5)"},
        {"the flush fails", ORLENZA_TEST_ENCODER_FAILING_FLUSH, "beExitStream failed (2)"},
    };
    const std::int64_t frames = 10 * 1152;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A file of its own each: the writer never opens one that exists.
        const std::string path = dir / (std::string(c.Name) + ".mp3");
        SetEncoderLibraryPath(c.Library);
        FileJob job = MakeJob(44100, 2, 11, path, frames * 2);

        EXPECT_EQ(Encode(job, TestSignal(44100, 2, frames)), 0);

        const auto lines = run->Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].Text, c.Line);
        EXPECT_EQ(lines[0].Level, LogError);
        EXPECT_FALSE(run->Running.IsSet());
        EXPECT_EQ(run->Outcome(), BatchEnd::Failed);
        // The writer ends at once: the file keeps what was written, without a tag, and
        // no last report is made.
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_FALSE(HasInfoTag(ReadBytes(path)));
        for (const auto& report : run->Reports())
            EXPECT_FALSE(report.Wait);
    }
}

TEST_F(Mp3WriterTest, WithoutWriteInfoTagTheTagComesThroughWriteVbrHeader)
{
    SetEncoderLibraryPath(ORLENZA_TEST_ENCODER_WITHOUT_INFO_TAG);
    const std::int64_t frames = 30000;
    const std::string path = dir / "out.mp3";
    FileJob job = MakeJob(44100, 2, 11, path, frames * 2);

    ASSERT_EQ(Encode(job, TestSignal(44100, 2, frames)), 1);

    EXPECT_TRUE(run->Lines().empty());
    EXPECT_TRUE(HasInfoTag(ReadBytes(path)));
    EXPECT_EQ(testaudio::DecodeMp3WithTool(path).Frames, frames);
}

TEST_F(Mp3WriterTest, EmptyInputStillMakesAFinishedFile)
{
    const std::string path = dir / "out.mp3";
    FileJob job = MakeJob(22050, 1, 11, path, 0);

    ASSERT_EQ(Encode(job, {}), 1);

    EXPECT_TRUE(run->Lines().empty());
    EXPECT_TRUE(HasInfoTag(ReadBytes(path)));
    EXPECT_EQ(testaudio::ProbeWithTool(path)["codec_name"], "mp3");
}

TEST_F(Mp3WriterTest, CancelFinishesTheFileWrittenSoFar)
{
    const std::int64_t frames = 44100 * 6;
    const std::string path = dir / "out.mp3";
    FileJob job = MakeJob(44100, 2, 11, path, frames * 2);
    SampleRing& ring = *job.Task().EncoderRing;

    // Cancel once the writer has taken every whole chunk of the first half.
    const int result = Encode(job, TestSignal(44100, 2, frames), frames, [&] {
        while (ring.Readable(0) >= 2304)
            Sleep(1);
        run->Running.Clear();
    });

    EXPECT_EQ(result, 1);
    EXPECT_TRUE(run->Lines().empty());
    const std::uint64_t written = run->FileDone;
    EXPECT_GT(written, static_cast<std::uint64_t>(frames - 2304)); // half of the input
    EXPECT_LE(written, static_cast<std::uint64_t>(frames));
    EXPECT_TRUE(HasInfoTag(ReadBytes(path)));
    // The encoder's last frames and the tag made it into the file: a player gets exactly
    // the samples written, and a strict decoder finds nothing wrong.
    EXPECT_EQ(testaudio::DecodeMp3WithTool(path).Frames, static_cast<std::int64_t>(written / 2));
    std::string errors;
    EXPECT_EQ(testaudio::Run("ffmpeg -v error -i " + testaudio::Quote(path) + " -f null - 2>&1", &errors), 0);
    EXPECT_EQ(errors, "");
}

// The file is renamed while it is written and another takes its name: the tag still
// goes into the file the writer wrote, and the other file stays as it was.
TEST_F(Mp3WriterTest, TheTagGoesIntoTheFileWrittenWhateverHoldsItsNameNow)
{
    const std::int64_t frames = 44100;
    const std::string path = dir / "out.mp3";
    const std::string moved = dir / "moved.mp3";
    FileJob job = MakeJob(44100, 2, 11, path, frames * 2);
    const auto samples = TestSignal(44100, 2, frames);

    ASSERT_EQ(Encode(job, samples, samples.size(), [&] {
                  ASSERT_TRUE(testaudio::WaitUntil([&] { return std::filesystem::exists(path); }));
                  std::filesystem::rename(path, moved);
                  WriteBytes(path, "someone else's file");
              }),
              1);

    EXPECT_TRUE(run->Lines().empty());
    EXPECT_EQ(ReadBytes(path), "someone else's file");
    EXPECT_TRUE(HasInfoTag(ReadBytes(moved)));
    EXPECT_EQ(testaudio::DecodeMp3WithTool(moved).Frames, frames);
}

TEST_F(Mp3WriterTest, ShortWritesPostOneLineStopTheBatchAndFinish)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Two seconds fail inside the loop; a few frames only with the encoder's last bytes.
    for (const std::int64_t frames : {std::int64_t{88200}, std::int64_t{3000}}) {
        SCOPED_TRACE(frames);
        FileJob job = MakeJob(44100, 2, 11, "/dev/full", frames * 2);
        // As the batch thread hands over the file it created; the writer creates no file
        // over an existing one.
        job.OutputFile = UniqueFd(::open("/dev/full", O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(job.OutputFile);

        EXPECT_EQ(Encode(job, TestSignal(44100, 2, frames)), 1);

        const auto lines = run->Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].Text, "Output file write error");
        EXPECT_EQ(lines[0].Level, LogError);
        EXPECT_FALSE(run->Running.IsSet());
        ASSERT_FALSE(run->Reports().empty());
        EXPECT_TRUE(run->Reports().back().Wait) << "finished as for a cancel";
    }
}

} // namespace
