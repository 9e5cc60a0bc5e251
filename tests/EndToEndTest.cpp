/*
 * Converts real WAV and MP3 sources through the whole pipeline and checks the output files. Each
 * Conversion case builds a run with one queued task, runs it to the end and compares the decoded
 * file with the rate, channel count and sample total the task planned. SoxOracle writes noise,
 * converts it to 16-bit WAV and repeats the same channel, rate and filter steps with the sox tool,
 * expecting every sample to agree within one step.
 */
#include "BatchHarness.h"
#include "MediaProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testaudio;

namespace {

struct SourceKind {
    const char* name;
    int format; // 1 WAV, 2 MP3
    int rate;
    int channels;
};

// Six sources: four WAV and two MP3, from 8 kHz mono to 44.1 kHz with six channels.
const SourceKind Sources[] = {
    {"wav8k_mono", 1, 8000, 1},   {"wav22k_stereo", 1, 22050, 2}, {"wav44k_6ch", 1, 44100, 6},
    {"wav48k_stereo", 1, 48000, 2}, {"mp3_48k_stereo", 2, 48000, 2}, {"mp3_16k_mono", 2, 16000, 1},
};

struct Case {
    SourceKind source;
    int outputFormat;
    int freqIndex;   // 0 automatic, 4 = 16000, 8 = 44100
    int channelMode; // 0 automatic, 1 mono, 2 stereo
};

std::string Name(const ::testing::TestParamInfo<Case>& info)
{
    const Case& c = info.param;
    return std::string(c.source.name) + (c.outputFormat == 1 ? "_to_wav" : "_to_mp3") + "_rate"
           + std::to_string(c.freqIndex) + "_ch" + std::to_string(c.channelMode);
}

// 6 sources × 2 formats × 3 rate choices × 3 channel modes give 108 cases.
std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const auto& source : Sources)
        for (int format : {1, 2})
            for (int freq : {0, 4, 8})
                for (int mode : {0, 1, 2})
                    cases.push_back({source, format, freq, mode});
    return cases;
}

// Makes the source file and returns its entry record as the file list would give it.
AudioFileInfo MakeSource(const SourceKind& kind, const std::string& path, std::int64_t frames,
                         EngineContext& context)
{
    if (kind.format == 1) {
        WriteWav(path, kind.rate, kind.channels, frames, Signal::Sweep);
        return WavEntry(kind.rate, kind.channels, frames);
    }
    // lame would pick a lower rate for a low bit rate on its own.
    WriteMp3(path, kind.rate, kind.channels, frames, Signal::Sweep,
             std::string(kind.channels == 1 ? "-m m" : "-m s") + " -b 128 --resample "
                 + std::to_string(kind.rate / 1000.0));
    AudioFileInfo info;
    EXPECT_EQ(ProbeFile(path, info, context), "");
    EXPECT_EQ(info.Invalid, 0);
    EXPECT_EQ(info.SampleRate, static_cast<std::uint32_t>(kind.rate));
    return info;
}

class Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Conversion, ProducesTheRequestedRateChannelsAndLength)
{
    const Case& c = GetParam();
    TempDir dir;
    const std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();
    // Half a second of source: 24000 frames at 48000 Hz.
    const std::int64_t frames = c.source.rate / 2;
    const std::string src = dir / (std::string("in.") + (c.source.format == 1 ? "wav" : "mp3"));
    const AudioFileInfo info = MakeSource(c.source, src, frames, *context);

    ConversionSettings settings;
    settings.DesDir = dir / "out/";
    settings.OutputFormat = static_cast<std::int16_t>(c.outputFormat);
    settings.WavFreq = settings.Mp3Freq = static_cast<std::int16_t>(c.freqIndex);
    settings.WavChannel = c.channelMode;
    settings.LameChannel = static_cast<std::int16_t>(c.channelMode);
    settings.LameBits = 7; // 64 kbit/s exists at every output rate used here
    auto run = NewRun(settings);
    Queue(*run, src, info);
    // Copied before the run, so the planned OutputRate, OutputChannels and TotalSamples are what
    // the output is held to.
    const CConversionTask task = run->Tasks[0];
    RunToEnd(run, context);

    ASSERT_EQ(run->Texts().back(), "Converting status: OK.") << LogOf(*run);
    const std::string out = dir / (std::string("out/in.") + (c.outputFormat == 1 ? "wav" : "mp3"));
    const SoundFile result = c.outputFormat == 1 ? ReadSoundFile(out) : DecodeMp3WithTool(out);
    EXPECT_EQ(result.Rate, task.OutputRate);
    EXPECT_EQ(result.Channels, task.OutputChannels);
    // TotalSamples counts all channels. Dividing by the channel count gives frames; for example,
    // 44100 samples over 2 channels is 22050 frames.
    const double expectedFrames = static_cast<double>(task.TotalSamples) / task.OutputChannels;
    // Allows 4 frames plus 0.2%. For 22050 expected frames that is 4 + 44.1 = 48.1.
    EXPECT_NEAR(static_cast<double>(result.Frames), expectedFrames, 4 + expectedFrames * 0.002);
    // The run's progress counter has to end at exactly the output's sample count over all
    // channels.
    EXPECT_EQ(run->OverallDone.load(), static_cast<std::uint64_t>(result.Frames * result.Channels));
}

INSTANTIATE_TEST_SUITE_P(Matrix, Conversion, ::testing::ValuesIn(AllCases()), Name);

// WAV to 16-bit WAV must equal what the SoX command-line tool makes of the same chain.
struct OracleCase {
    int rate;
    int channels;
    int freqIndex;
    int wavChannel;
};

class SoxOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(SoxOracle, MatchesTheSoxToolWithinOneLsb)
{
    const OracleCase& c = GetParam();
    TempDir dir;
    const std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();
    // An uneven length: at 44100 Hz, 33075 + 17 = 33092 frames.
    const std::int64_t frames = c.rate * 3 / 4 + 17;
    const std::string src = dir / "in.wav";
    WriteSoundFile(src, 0x010002, c.rate, c.channels,
                   Generate(Signal::Noise, c.rate, c.channels, frames, 7));

    ConversionSettings settings;
    settings.OutputFormat = 1;
    settings.DesDir = dir / "out/";
    settings.WavFreq = static_cast<std::int16_t>(c.freqIndex);
    settings.WavChannel = c.wavChannel;
    auto run = NewRun(settings);
    Queue(*run, src, WavEntry(c.rate, c.channels, frames));
    const CConversionTask task = run->Tasks[0];
    RunToEnd(run, context);
    ASSERT_EQ(run->Texts().back(), "Converting status: OK.") << LogOf(*run);

    // The sox chain mirrors the conversion: channel change, rate change, then the filters.
    std::string effects;
    if (task.OutputChannels != c.channels)
        effects += " channels " + std::to_string(task.OutputChannels);
    if (task.OutputRate != c.rate)
        effects += " rate " + std::to_string(task.OutputRate);
    if (task.OutputRate >= 16000) // SoX refuses a low-pass above half the rate
        effects += " lowpass 7000";
    effects += " highpass 100";
    const std::string reference = dir / "reference.wav";
    // -D turns off sox's dither, so both sides produce plain 16-bit samples.
    ASSERT_EQ(testaudio::Run("sox -D " + Quote(src) + " -b 16 " + Quote(reference) + effects + " 2>&1"), 0);

    const SoundFile ours = ReadSoundFile(dir / "out/in.wav");
    const SoundFile theirs = ReadSoundFile(reference);
    ASSERT_EQ(ours.Rate, theirs.Rate);
    ASSERT_EQ(ours.Channels, theirs.Channels);
    ASSERT_EQ(ours.Frames, theirs.Frames);
    std::size_t worse = 0;
    for (std::size_t i = 0; i < ours.Samples.size(); ++i)
        if (std::abs((ours.Samples[i] >> 16) - (theirs.Samples[i] >> 16)) > 1)
            ++worse;
    EXPECT_EQ(worse, 0u);
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, SoxOracle, ::testing::Values(
    OracleCase{44100, 2, 0, 0}, // filters only
    OracleCase{48000, 2, 0, 0}, // 48000 -> 44100
    OracleCase{44100, 1, 0, 2}, // mono -> stereo
    OracleCase{44100, 6, 0, 0}, // 6 channels -> stereo
    OracleCase{22050, 2, 1, 1}, // -> 8000 mono, no low-pass
    OracleCase{32000, 2, 2, 0}, // -> 11025, no low-pass
    OracleCase{16000, 1, 8, 0}, // upsampling to 44100
    OracleCase{11025, 2, 5, 0}  // -> 22050
));

} // namespace
