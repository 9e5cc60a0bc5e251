#include "SndFileReader.h"

#include "AudioFormat.h"
#include "StageJob.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

using namespace testaudio;

constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();

struct Decoded {
    int Result;
    std::vector<std::int32_t> Samples;
    std::vector<RecordingRun::Line> Lines;
    bool Running;
};

// The task a probe of the file would have queued: its rate and channel count.
void QueueAsProbed(CConversionTask& task, const std::string& path)
{
    SF_INFO info{};
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info))
        sf_close(file);
    task.SourcePath = path;
    task.InputRate = info.samplerate;
    task.InputChannels = info.channels;
}

// ReadWav on this thread for a batch writing outputFormat, the ring drained on another.
Decoded Decode(const std::string& path, std::int16_t outputFormat, bool fullPrecision = false)
{
    ConversionSettings settings = OutputTo(outputFormat);
    settings.FullPrecision = fullPrecision;
    StageJob stage(settings);
    QueueAsProbed(stage.Task(), path);
    RingDrain drain(stage.Decoded());
    const int result = ReadSndFile(stage.Job);
    return {result, drain.Stop(), stage.Run->Lines(), stage.Run->Running.IsSet()};
}

struct IntegerCase {
    const char* Name;
    int Subformat;
    int Rate;
    int Channels;
    std::int64_t Frames;
    std::int32_t FullScale; // what libsndfile makes of +1.0 in this format
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.Name; }

class WavReaderIntegers : public testing::TestWithParam<IntegerCase> {};

// Integer files arrive as libsndfile scales them to 32 bits, masked only for MP3 output.
TEST_P(WavReaderIntegers, DeliversLibsndfileScalingMaskedOnlyForMp3)
{
    const IntegerCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "in.wav";
    auto signal = Generate(Signal::Noise, c.Rate, c.Channels, c.Frames);
    for (double& v : signal)
        v *= 1.9; // noise reaching the extremes on both sides
    signal[0] = 1.0;
    if (signal.size() > 1)
        signal[1] = -1.0;
    WriteSoundFile(path, SF_FORMAT_WAV | c.Subformat, c.Rate, c.Channels, signal);
    const auto reference = ReadSoundFile(path).Samples;
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(c.Frames * c.Channels));
    if (c.Subformat != SF_FORMAT_PCM_U8) {
        ASSERT_NE(Masked(reference), reference) << "the mask must be visible in this signal";
    }

    const Decoded wav = Decode(path, Wav);
    EXPECT_EQ(wav.Result, 1);
    EXPECT_TRUE(wav.Lines.empty());
    ASSERT_EQ(wav.Samples.size(), reference.size());
    EXPECT_EQ(wav.Samples, reference);
    EXPECT_EQ(wav.Samples[0], c.FullScale);
    if (wav.Samples.size() > 1) {
        EXPECT_EQ(wav.Samples[1], Min);
    }

    const Decoded mp3 = Decode(path, Mp3);
    EXPECT_EQ(mp3.Result, 1);
    EXPECT_EQ(mp3.Samples, Masked(reference));
    EXPECT_EQ(Decode(path, Mp3, true).Samples, reference) << "full precision keeps every bit";
    // The formats beyond WAV and MP3 keep what WAV keeps.
    for (std::int16_t format : {Flac, Opus, Vorbis})
        EXPECT_EQ(Decode(path, format).Samples, reference) << FormatName(format);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavReaderIntegers,
    testing::Values(
        IntegerCase{"U8Mono8000", SF_FORMAT_PCM_U8, 8000, 1, 10000, 0x7F000000},
        IntegerCase{"Pcm16StereoTwoFullBlocks", SF_FORMAT_PCM_16, 44100, 2, 8192, 0x7FFF0000},
        IntegerCase{"Pcm24SixChannels", SF_FORMAT_PCM_24, 48000, 6, 5000, 0x7FFFFF00},
        IntegerCase{"Pcm32ShortOfOneBlock", SF_FORMAT_PCM_32, 22050, 2, 4095, Max},
        IntegerCase{"Pcm16SingleFrame", SF_FORMAT_PCM_16, 11025, 1, 1, 0x7FFF0000},
        IntegerCase{"Pcm16LargerThanTheRing", SF_FORMAT_PCM_16, 44100, 2, 600000, 0x7FFF0000},
        // 1024 channels x 4096 frames would never fit the ring: read in shorter blocks.
        IntegerCase{"Pcm16WiderThanARingBlock", SF_FORMAT_PCM_16, 8000, 1024, 1500, 0x7FFF0000}),
    [](const auto& info) { return std::string(info.param.Name); });

struct FloatCase {
    const char* Name;
    int Subformat;
    std::vector<double> Input;
    std::vector<std::int32_t> Expected;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.Name; }

class WavReaderFloats : public testing::TestWithParam<FloatCase> {};

const double Lsb = 1.0 / 2147483648.0;
const double Nan = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

TEST_P(WavReaderFloats, NormalisesByThePeakRoundsAndClamps)
{
    const FloatCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "in.wav";
    WriteSoundFile(path, SF_FORMAT_WAV | c.Subformat, 44100, 1, c.Input);

    const Decoded wav = Decode(path, Wav);
    EXPECT_EQ(wav.Result, 1);
    EXPECT_EQ(wav.Samples, c.Expected);
    EXPECT_EQ(Decode(path, Mp3).Samples, Masked(c.Expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavReaderFloats,
    testing::Values(
        FloatCase{"Peak2Halved", SF_FORMAT_FLOAT, {2.0, -1.0, 0.5, -2.0, 0.0},
                  {Max, -1073741824, 536870912, Min, 0}},
        FloatCase{"PeakHalfUnscaled", SF_FORMAT_FLOAT, {0.5, -0.25, 0.125, -0.5},
                  {1073741824, -536870912, 268435456, -1073741824}},
        FloatCase{"PeakOneClampsTheTop", SF_FORMAT_DOUBLE, {1.0, -1.0, 0.5}, {Max, Min, 1073741824}},
        FloatCase{"Peak4Double", SF_FORMAT_DOUBLE, {4.0, 1.0, -3.0, 4.3 * Lsb},
                  {Max, 536870912, -1610612736, 1}},
        FloatCase{"RoundsToNearest", SF_FORMAT_DOUBLE,
                  {1.4 * Lsb, 1.6 * Lsb, -1.4 * Lsb, -1.6 * Lsb, 2147483646.6 * Lsb, -2147483647.7 * Lsb},
                  {1, 2, -1, -2, Max, Min}},
        // An infinite peak cannot scale; the infinities are clamped, NaN becomes silence.
        FloatCase{"NonFiniteSamples", SF_FORMAT_FLOAT, {0.25, Nan, -0.5, Inf, -Inf},
                  {536870912, 0, -1073741824, Max, Min}},
        FloatCase{"NaNBesideLoudSamples", SF_FORMAT_DOUBLE, {Nan, 2.0, -1.0}, {0, Max, -1073741824}},
        FloatCase{"SilenceHasPeakZero", SF_FORMAT_FLOAT, {0.0, 0.0, 0.0}, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Over several blocks and channels the whole file is scaled by one peak, so its loudest
// sample, wherever it lies, becomes full scale.
TEST(WavReader, LoudFloatFileScaledByOnePeakAcrossBlocks)
{
    TempDir dir;
    const std::string path = dir / "loud.wav";
    auto signal = Generate(Signal::Sweep, 48000, 2, 20000);
    for (double& v : signal)
        v = static_cast<float>(v * 2.5);
    signal[2 * 15000 + 1] = -1.75; // the loudest sample, in the fourth block
    const double peak = 1.75;
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, signal);

    const Decoded wav = Decode(path, Wav);
    ASSERT_EQ(wav.Samples.size(), signal.size());
    EXPECT_EQ(wav.Samples[2 * 15000 + 1], Min);
    for (std::size_t i = 0; i < signal.size(); ++i)
        ASSERT_NEAR(wav.Samples[i], signal[i] / peak * 2147483648.0, 1.0) << "sample " << i;
}

TEST(WavReader, CancelWhileWaitingForRoomReturnsOneAndKeepsWhatWasQueued)
{
    TempDir dir;
    const std::string path = dir / "long.wav";
    WriteWav(path, 44100, 2, 600000, Signal::Sweep);
    const auto reference = ReadSoundFile(path).Samples;

    StageJob stage(OutputTo(Wav));
    QueueAsProbed(stage.Task(), path);
    // Nobody drains: the reader fills the ring and waits for room until cancelled.
    std::thread canceller([&] {
        WaitUntil([&] { return stage.Decoded().Free() < 8192; });
        stage.Run->Running.Clear();
    });
    const int result = ReadSndFile(stage.Job);
    canceller.join();

    EXPECT_EQ(result, 1);
    const auto queued = TakeAll(stage.Decoded());
    EXPECT_GT(queued.size(), SampleRingCapacity - 1 - 8192);
    ASSERT_LT(queued.size(), reference.size());
    EXPECT_TRUE(std::equal(queued.begin(), queued.end(), reference.begin()));
    EXPECT_TRUE(stage.Run->Lines().empty());
}

TEST(WavReader, UnopenableFilesLogTheirPathAndReturnZero)
{
    TempDir dir;
    std::vector<std::string> paths;
    paths.push_back(dir / "missing.wav");

    paths.push_back(dir / "text.wav");
    WriteBytes(paths.back(), "this is not a sound file\n");

    // Valid files with the channel count in the header patched to 0 and to 65535, and
    // one cut off inside its header.
    const std::string good = dir / "good.wav";
    WriteWav(good, 8000, 2, 100);
    const std::string bytes = ReadBytes(good);
    const auto patched = [&](const std::string& name, char low, char high) {
        std::string copy = bytes;
        copy[22] = low;
        copy[23] = high;
        WriteBytes(dir / name, copy);
        return dir / name;
    };
    paths.push_back(patched("zero-channels.wav", 0, 0));
    paths.push_back(patched("huge-channels.wav", '\xFF', '\xFF'));
    paths.push_back(dir / "cut.wav");
    WriteBytes(paths.back(), bytes.substr(0, 30));

    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const Decoded d = Decode(path, Mp3);
        EXPECT_EQ(d.Result, 0);
        EXPECT_TRUE(d.Samples.empty());
        ASSERT_EQ(d.Lines.size(), 1u);
        EXPECT_EQ(d.Lines[0].Level, LogError);
        EXPECT_EQ(d.Lines[0].Text, "Error : could not open file : " + path);
        EXPECT_TRUE(d.Running) << "ending the batch is the caller's decision";
    }
}

// A source replaced after it was queued would flow through a chain built for another
// rate or channel count and come out as the wrong sound.
TEST(WavReader, SourceChangedSinceQueuingIsRefused)
{
    TempDir dir;
    const std::string path = dir / "replaced.wav";
    WriteWav(path, 8000, 1, 1001);
    const struct {
        int Rate;
        int Channels;
    } queued[] = {{44100, 1}, {8000, 2}, {44100, 2}};
    for (const auto& q : queued) {
        SCOPED_TRACE(std::to_string(q.Rate) + " Hz, " + std::to_string(q.Channels) + " channels");
        StageJob stage;
        stage.Task().SourcePath = path;
        stage.Task().InputRate = q.Rate;
        stage.Task().InputChannels = q.Channels;
        EXPECT_EQ(ReadSndFile(stage.Job), 0);
        EXPECT_EQ(stage.Decoded().Readable(0), 0u);
        ASSERT_EQ(stage.Run->Lines().size(), 1u);
        EXPECT_EQ(stage.Run->Lines()[0].Level, LogError);
        EXPECT_EQ(stage.Run->Lines()[0].Text, "Error : " + path + " has changed since it was queued");
    }
}

} // namespace

namespace {

// 90 s of 8000 Hz stereo, cut after SecondsLeft of it, its data chunk's stated size
// replaced by StatedSize unless that is 0: a cut file is converted as far as it goes and
// says so once, while a size that stands for "not known" promises nothing.
struct CutCase {
    const char* Name;
    int Container; // SF_FORMAT_WAV or SF_FORMAT_RF64
    double SecondsLeft;
    std::uint32_t StatedSize;
    bool Warned;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.Name; }

class WavReaderCut : public testing::TestWithParam<CutCase> {};

TEST_P(WavReaderCut, ConvertsWhatIsThereAndSaysWhatIsMissing)
{
    const CutCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "cut.wav";
    WriteSoundFile(path, c.Container | SF_FORMAT_PCM_16, 8000, 2, Generate(Signal::Sweep, 8000, 2, 90 * 8000));
    std::string bytes = ReadBytes(path);
    const auto data = bytes.find("data", 12);
    ASSERT_NE(data, std::string::npos);
    if (c.StatedSize != 0)
        for (int i = 0; i < 4; ++i)
            bytes[data + 4 + static_cast<std::size_t>(i)] = static_cast<char>((c.StatedSize >> (8 * i)) & 0xFF);
    const auto frames = static_cast<std::size_t>(c.SecondsLeft * 8000);
    WriteBytes(path, bytes.substr(0, data + 8 + frames * 4));

    const Decoded d = Decode(path, Wav);
    EXPECT_EQ(d.Result, 1);
    EXPECT_EQ(d.Samples.size(), frames * 2);
    if (c.Warned) {
        ASSERT_EQ(d.Lines.size(), 1u);
        EXPECT_EQ(d.Lines[0].Level, LogWarning);
        EXPECT_EQ(d.Lines[0].Text,
                  "The source ends at 28.30 s, before the 90.00 s its header promises; the rest is missing.");
    } else {
        EXPECT_TRUE(d.Lines.empty()) << d.Lines[0].Text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WavReaderCut,
    testing::Values(CutCase{"CutAtAThird", SF_FORMAT_WAV, 28.3, 0, true},
                    CutCase{"Rf64CutAtAThird", SF_FORMAT_RF64, 28.3, 0, true},
                    CutCase{"Whole", SF_FORMAT_WAV, 90, 0, false},
                    CutCase{"StreamedWithItsLengthUnknown", SF_FORMAT_WAV, 90, 0xFFFFFFFF, false},
                    CutCase{"StreamedBySoxWithItsLengthUnknown", SF_FORMAT_WAV, 90, 0x7FFFF000, false},
                    CutCase{"StreamedAndCut", SF_FORMAT_WAV, 28.3, 0xFFFFFFFF, false}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
