#include "VorbisQuality.h"
#include "XiphWriters.h"

#include "RingFeeder.h"
#include "StageJob.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <random>
#include <thread>

namespace {

using namespace testaudio;

// A writer stage of one format: its task at rate with channels, writing dir/out.<ext>.
struct Writer : WriterStage {
    Writer(std::int16_t format, std::int32_t rate, std::int32_t channels, const ConversionSettings& settings)
        : WriterStage(settings)
    {
        Task().OutputFormat = format;
        Task().OutputRate = rate;
        Task().OutputChannels = channels;
        Task().DestPath = Dir / (std::string("out.") + FormatExtension(format));
    }
    int Write()
    {
        switch (Task().OutputFormat) {
        case Flac: return WriteFlac(Stage.Job);
        case Opus: return WriteOpus(Stage.Job);
        default: return WriteVorbis(Stage.Job);
        }
    }
};

// Random samples of the given width at full scale: what FLAC must give back exactly.
std::vector<std::int32_t> OnGrid(int bits, std::size_t count)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> value(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
    std::vector<std::int32_t> samples(count);
    for (auto& s : samples)
        s = static_cast<std::int32_t>(static_cast<std::uint32_t>(value(random)) << (32 - bits));
    return samples;
}

// How closely decoded follows original, in dB: the power of the original over that of
// the difference.
double SignalToNoise(const std::vector<std::int32_t>& original, const std::vector<std::int32_t>& decoded)
{
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < std::min(original.size(), decoded.size()); ++i) {
        const double o = original[i];
        signal += o * o;
        noise += (o - decoded[i]) * (o - decoded[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

struct FormatCase {
    const char* Name;
    std::int16_t Format;
    int Rate;
    int Channels;
    std::int16_t FlacBits; // FLAC: 16 or 24
    int SfFormat;          // what libsndfile reads back
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Name; }

class XiphWriterFormats : public testing::TestWithParam<FormatCase> {};

// The file is of the task's format, rate and channel count and holds every frame written:
// FLAC the samples themselves, Opus and Vorbis a close likeness of them.
TEST_P(XiphWriterFormats, WriteTheTaskFormatWholly)
{
    const FormatCase& c = GetParam();
    ConversionSettings settings = OutputTo(c.Format);
    settings.FlacBits = c.FlacBits;
    Writer w(c.Format, c.Rate, c.Channels, settings);
    const std::size_t frames = 3 * 4096 + 700;
    const auto samples = c.Format == Flac ? OnGrid(c.FlacBits, frames * c.Channels)
                                          : FullScale(Generate(Signal::Sine, c.Rate, c.Channels,
                                                               static_cast<std::int64_t>(frames)));
    w.Queue(samples);
    w.Expect(samples.size());

    EXPECT_EQ(w.Write(), 1);

    EXPECT_TRUE(w.Stage.Run->Lines().empty());
    EXPECT_EQ(w.Done(), samples.size());
    EXPECT_FLOAT_EQ(w.Run().FileSeconds.load(), static_cast<float>(frames) / c.Rate);
    const SoundFile file = ReadSoundFile(w.Task().DestPath);
    EXPECT_EQ(file.Format, c.SfFormat);
    EXPECT_EQ(file.Rate, c.Rate);
    EXPECT_EQ(file.Channels, c.Channels);
    EXPECT_EQ(file.Frames, static_cast<std::int64_t>(frames));
    if (c.Format == Flac)
        EXPECT_EQ(file.Samples, samples);
    else
        EXPECT_GT(SignalToNoise(samples, file.Samples), 10.0);
    const auto reports = w.Stage.Run->Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().Wait);
    EXPECT_FLOAT_EQ(reports.back().File, 100.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, XiphWriterFormats,
    testing::Values(FormatCase{"Flac16Mono22050", Flac, 22050, 1, 16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                    FormatCase{"Flac16Stereo48000", Flac, 48000, 2, 16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                    FormatCase{"Flac24Stereo8000", Flac, 8000, 2, 24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                    FormatCase{"OpusMono8000", Opus, 8000, 1, 16, SF_FORMAT_OGG | SF_FORMAT_OPUS},
                    FormatCase{"OpusStereo24000", Opus, 24000, 2, 16, SF_FORMAT_OGG | SF_FORMAT_OPUS},
                    FormatCase{"OpusStereo48000", Opus, 48000, 2, 16, SF_FORMAT_OGG | SF_FORMAT_OPUS},
                    FormatCase{"VorbisStereo22050", Vorbis, 22050, 2, 16, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                    FormatCase{"VorbisStereo44100", Vorbis, 44100, 2, 16, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                    FormatCase{"VorbisMono48000", Vorbis, 48000, 1, 16, SF_FORMAT_OGG | SF_FORMAT_VORBIS}),
    [](const auto& info) { return std::string(info.param.Name); });

// Each level gives FLAC's own encoding of that level: the higher, the smaller (or as
// small), and every one decodes to the samples.
TEST(FlacWriter, TheLevelReachesTheEncoder)
{
    std::vector<std::uintmax_t> sizes;
    const auto samples = FullScale(Generate(Signal::Music, 44100, 2, 44100));
    for (std::int16_t level : {0, 5, 8}) {
        ConversionSettings settings = OutputTo(Flac);
        settings.FlacLevel = level;
        Writer w(Flac, 44100, 2, settings);
        std::vector<std::int32_t> sixteen = samples;
        for (auto& s : sixteen)
            s = static_cast<std::int32_t>(static_cast<std::uint32_t>(s) & 0xFFFF0000u);
        w.Queue(sixteen);
        w.Expect(sixteen.size());
        ASSERT_EQ(w.Write(), 1);
        EXPECT_EQ(ReadSoundFile(w.Task().DestPath).Samples, sixteen) << "level " << level;
        sizes.push_back(std::filesystem::file_size(w.Task().DestPath));
    }
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GE(sizes[1], sizes[2]);
}

// The nominal bit rate asked for, where the encoder has it at the rate and channel count;
// else its nearest, which the writer says in the log.
TEST(VorbisQuality, GivesTheNominalBitRateAskedForOrTheNearest)
{
    struct Case {
        int Rate, Channels;
        std::uint32_t Kbps, Nominal;
    };
    for (const Case& c : {Case{44100, 2, 64, 64}, Case{44100, 2, 128, 128}, Case{44100, 2, 320, 320},
                          Case{48000, 2, 150, 150}, Case{44100, 1, 96, 96}, Case{32000, 1, 64, 64},
                          Case{22050, 2, 128, 128}, Case{8000, 1, 128, 42}, Case{8000, 2, 64, 64},
                          Case{16000, 1, 320, 100}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Channels << " channels, " << c.Kbps << " kbit/s");
        const auto setting = VorbisQualityFor(c.Rate, c.Channels, c.Kbps);
        ASSERT_TRUE(setting.has_value());
        EXPECT_EQ(setting->NominalKbps, c.Nominal);
        EXPECT_GE(setting->Quality, 0.0);
        EXPECT_LE(setting->Quality, 1.0);
    }
    EXPECT_FALSE(VorbisQualityFor(44100, 0, 128).has_value());
}

TEST(VorbisWriter, ABitRateOutOfReachIsSaidAndTheNearestWritten)
{
    ConversionSettings settings = OutputTo(Vorbis);
    settings.VorbisBitrate = 128;
    Writer w(Vorbis, 8000, 1, settings);
    const auto samples = FullScale(Generate(Signal::Sine, 8000, 1, 8000));
    w.Queue(samples);
    w.Expect(samples.size());
    EXPECT_EQ(w.Write(), 1);
    const auto lines = w.Stage.Run->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, LogInfo);
    EXPECT_EQ(lines[0].Text, "Bit rate 128 kbit/s is not available at 8000 Hz, using 42 kbit/s.");
    EXPECT_NEAR(std::stod(ProbeWithTool(w.Task().DestPath)["bit_rate"]), 42000, 500) << "nominal";
}

class XiphWriterStops : public testing::TestWithParam<std::int16_t> {};

// A file system that takes no more: the write error and its line, Running cleared so the
// batch stops, whichever of libsndfile's calls (a sample write, the close) met it.
TEST_P(XiphWriterStops, FullDiskIsAWriteErrorThatStopsTheBatch)
{
    const std::int16_t format = GetParam();
    Writer w(format, 48000, 2, OutputTo(format));
    const auto samples = FullScale(Generate(Signal::Noise, 48000, 2, 48000 * 5));
    RingFeeder feeder(w.Stage.Job, samples);
    w.Expect(samples.size());
    int result;
    {
        FileSizeLimit limit(24 * 1024);
        ASSERT_TRUE(limit.Active());
        result = w.Write();
    }
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(w.Run().Running.IsSet());
    const auto lines = w.Stage.Run->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, LogError);
    EXPECT_EQ(lines[0].Text, "Output file write error");
    const auto reasons = w.Stage.Run->Reasons();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "cannot write " + w.Task().DestPath + ": File too large");
}

// Cancel in the middle: the writer finishes the file as far as it went, a whole file
// of what was written, and reports no failure.
TEST_P(XiphWriterStops, CancelMidFileFinishesAShorterWholeFile)
{
    const std::int16_t format = GetParam();
    Writer w(format, 24000, 2, OutputTo(format));
    const auto samples = FullScale(Generate(Signal::Sine, 24000, 2, 3 * 4096 + 50));
    w.Task().Decoding.Set();
    w.Queue(samples);
    w.Expect(10 * 3 * 8192);
    std::thread writer([&] { EXPECT_EQ(w.Write(), 1); });
    ASSERT_TRUE(WaitUntil([&] { return w.Done() == 3 * 8192; }));
    w.Run().Running.Clear();
    writer.join();

    EXPECT_TRUE(w.Stage.Run->Lines().empty());
    const SoundFile file = ReadSoundFile(w.Task().DestPath);
    EXPECT_EQ(file.Frames, 3 * 4096);
    const auto reports = w.Stage.Run->Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().Wait);
    EXPECT_FLOAT_EQ(reports.back().File, 10.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, XiphWriterStops, testing::Values(Flac, Opus, Vorbis),
                         [](const auto& info) { return std::string(FormatName(info.param)).substr(0, 4) == "Ogg "
                                                           ? std::string("Vorbis")
                                                           : std::string(FormatName(info.param)); });

} // namespace
