#include "LoudnessChecks.h"
#include "TruePeakScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ebur128.h>
#include <functional>
#include <random>
#include <vector>

using namespace testaudio;

namespace {

// The signal that raises a true peak most: signs alternating outwards from a pair of
// equal samples, at frame `at` of every channel, `width` frames to each side.
void PutWorstCase(std::vector<double>& samples, int channels, std::size_t at, double level, std::size_t width = 24)
{
    for (std::size_t k = 0; k < width; ++k)
        for (int channel = 0; channel < channels; ++channel) {
            const double value = k % 2 == 0 ? level : -level;
            samples[(at - 1 - k) * channels + channel] = value;
            samples[(at + k) * channels + channel] = value;
        }
}

struct PeakCase {
    const char* Name;
    int Rate;
    int Channels;
    std::function<std::vector<double>(int rate, int channels)> Make;
};

void PrintTo(const PeakCase& c, std::ostream* os) { *os << c.Name; }

std::vector<double> Noise(int rate, int channels, double seconds, double level)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-level, level);
    std::vector<double> samples(static_cast<std::size_t>(rate * seconds) * channels);
    for (double& sample : samples)
        sample = value(random);
    return samples;
}

const PeakCase PeakCases[] = {
    {"MusicLike", 44100, 2, [](int r, int c) { return MusicLike(r, c, 6.0, 0.9); }},
    {"SpeechLikeMono8k", 8000, 1, [](int r, int c) { return SpeechLike(r, c, 6.0, 0.5); }},
    // A quarter of the rate at 45 degrees: every sample 3 dB under the peak between them.
    {"QuarterRateSine", 48000, 2,
     [](int r, int c) {
         std::vector<double> samples(static_cast<std::size_t>(r) * 2 * c);
         for (std::size_t i = 0; i < samples.size(); ++i)
             samples[i] = 0.7 * std::sin(M_PI / 2 * static_cast<double>(i / c) + M_PI / 4);
         return samples;
     }},
    // The loudest moment right after a long quiet one: the oversampler needs the quiet
    // frames before it.
    {"PeakRightAfterQuiet", 44100, 2,
     [](int r, int c) {
         auto samples = Noise(r, c, 3.0, 0.05);
         PutWorstCase(samples, c, 2 * 1024 * 40 + 3, 0.4);
         return samples;
     }},
    // ... right before a quiet one and at a stretch's end: it needs the frames after it.
    {"PeakAtAStretchEnd", 44100, 2,
     [](int r, int c) {
         auto samples = Noise(r, c, 3.0, 0.05);
         PutWorstCase(samples, c, 1024 * 70 - 2, 0.4);
         PutWorstCase(samples, c, 1024 * 20, 0.3);
         return samples;
     }},
    {"PeakInTheLastFrames", 44100, 1,
     [](int r, int c) {
         auto samples = Noise(r, c, 2.0, 0.1);
         PutWorstCase(samples, c, samples.size() / c - 24, 0.5);
         return samples;
     }},
    // 2x oversampling from 96 kHz: a longer filter.
    {"Noise96kSixChannels", 96000, 6, [](int r, int c) {
         auto samples = Noise(r, c, 1.5, 0.02);
         PutWorstCase(samples, c, 1024 * 60 + 500, 0.3);
         return samples;
     }},
    {"Silence", 44100, 2, [](int r, int c) { return std::vector<double>(static_cast<std::size_t>(r) * c, 0.0); }},
    {"ShorterThanALeadIn", 44100, 2, [](int, int c) {
         std::vector<double> samples(40 * c, 0.0);
         PutWorstCase(samples, c, 20, 0.5, 16);
         return samples;
     }},
};

// libebur128's own true peak over every frame.
template <typename Sample>
double WholeTruePeak(const std::vector<Sample>& samples, int rate, int channels)
{
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                        EBUR128_MODE_TRUE_PEAK);
    const std::size_t frames = samples.size() / channels;
    if constexpr (std::is_same_v<Sample, float>)
        ebur128_add_frames_float(meter, samples.data(), frames);
    else
        ebur128_add_frames_int(meter, samples.data(), frames);
    double peak = 0;
    for (int channel = 0; channel < channels; ++channel) {
        double channelPeak = 0;
        ebur128_true_peak(meter, static_cast<unsigned>(channel), &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&meter);
    return peak;
}

template <typename Sample>
std::vector<Sample> AsSamples(const std::vector<double>& values)
{
    std::vector<Sample> samples(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        samples[i] = std::is_same_v<Sample, float>
                         ? static_cast<Sample>(values[i])
                         : static_cast<Sample>(std::lrint(std::clamp(values[i], -1.0, 1.0) * 2147483647.0));
    return samples;
}

class TruePeakScanTable : public ::testing::TestWithParam<PeakCase> {
protected:
    // The scan's peak equals the library's over every frame, whatever blocks the frames
    // come in.
    template <typename Sample>
    void Check(const std::vector<double>& values, std::uint64_t& oversampled)
    {
        const PeakCase& c = GetParam();
        const std::vector<Sample> samples = AsSamples<Sample>(values);
        const std::size_t frames = samples.size() / c.Channels;
        const double whole = WholeTruePeak(samples, c.Rate, c.Channels);
        for (const std::size_t block : {std::size_t{1}, std::size_t{333}, std::size_t{4096}, frames}) {
            SCOPED_TRACE(block);
            TruePeakScan<Sample> scan(static_cast<unsigned>(c.Channels), static_cast<unsigned long>(c.Rate));
            for (std::size_t at = 0; at < frames; at += block)
                ASSERT_TRUE(scan.Add(samples.data() + at * c.Channels, std::min(block, frames - at)));
            EXPECT_EQ(scan.Peak(), whole);
            EXPECT_EQ(scan.Frames(), frames);
            oversampled = scan.Oversampled();
        }
    }
};

TEST_P(TruePeakScanTable, FindsTheLibrarysOwnPeak)
{
    const PeakCase& c = GetParam();
    const std::vector<double> values = c.Make(c.Rate, c.Channels);
    std::uint64_t oversampled = 0;
    Check<std::int32_t>(values, oversampled);
    Check<float>(values, oversampled);
}

INSTANTIATE_TEST_SUITE_P(Signals, TruePeakScanTable, ::testing::ValuesIn(PeakCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// What the scan is for: once a loud moment has passed, the quieter signal after it, and
// most of music, stays out of the oversampler.
TEST(TruePeakScan, OversamplesLittleOfAQuietSignalOrOfMusic)
{
    for (const PeakCase& c : {PeakCases[0], PeakCases[4]}) {
        SCOPED_TRACE(c.Name);
        const std::vector<float> samples = AsSamples<float>(c.Make(c.Rate, c.Channels));
        TruePeakScan<float> scan(static_cast<unsigned>(c.Channels), static_cast<unsigned long>(c.Rate));
        ASSERT_TRUE(scan.Add(samples.data(), samples.size() / c.Channels));
        EXPECT_LT(scan.Oversampled(), scan.Frames() / 2);
    }
}

// The library's worst case raises a peak by the overshoot, and nothing raises it more.
TEST(TruePeakScan, OvershootIsTheWorstCaseRise)
{
    for (const int rate : {8000, 44100, 96000, 192000}) {
        SCOPED_TRACE(rate);
        const double overshoot = TruePeakOvershoot(static_cast<unsigned long>(rate));
        std::vector<double> worst(256, 0.0);
        PutWorstCase(worst, 1, 128, 0.25);
        const double rise = WholeTruePeak(AsSamples<float>(worst), rate, 1) / 0.25;
        EXPECT_NEAR(overshoot, rise * 1.001, 1e-6);
        EXPECT_GE(overshoot, 1.0);
        const std::vector<float> noise = AsSamples<float>(Noise(rate, 1, 1.0, 0.5));
        EXPECT_LE(WholeTruePeak(noise, rate, 1), overshoot * SamplePeak(noise.data(), noise.size()));
    }
}

} // namespace
