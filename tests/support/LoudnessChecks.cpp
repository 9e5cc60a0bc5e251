/*
 * Measures a file's integrated loudness and true peak by running the ffmpeg CLI's ebur128 filter
 * and parsing the last summary it prints, and builds test signals of known character. Each
 * generator fills an interleaved buffer through Make with a function of time, channel and frame.
 * SpeechLike and MusicLike then rescale the buffer so its largest absolute sample equals peak,
 * while Square sets its level directly.
 */
#include "LoudnessChecks.h"

#include "TestAudio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <stdexcept>

namespace testaudio {

namespace {

constexpr double Pi = 3.14159265358979323846;

// The last value after a label in ffmpeg's summary ("I:  -16.0 LUFS").
double SummaryValue(const std::string& text, const std::string& label)
{
    // Matches the label, any whitespace, then either a signed decimal or -inf, which ffmpeg prints
    // for silence.
    const std::regex pattern(label + R"(\s+(-?inf|-?[0-9.]+))");
    // NaN marks "no match yet"; each later match overwrites the value, so the last occurrence in
    // the text wins.
    double value = std::numeric_limits<double>::quiet_NaN();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        const std::string number = (*it)[1];
        value = number == "-inf" ? -INFINITY : std::stod(number);
    }
    // Still NaN only when the pattern never matched, so a missing value is reported instead of
    // returning NaN.
    if (std::isnan(value))
        throw std::runtime_error("ffmpeg's ebur128 gave no " + label + ":\n" + text);
    return value;
}

// Multiplies every sample by peak / highest; for example, highest 0.5 and peak 0.9 give a factor
// of 1.8. All-zero input is returned unchanged rather than divided by zero.
std::vector<double> Scaled(std::vector<double> samples, double peak)
{
    double highest = 0;
    for (const double v : samples)
        highest = std::max(highest, std::fabs(v));
    if (highest > 0)
        for (double& v : samples)
            v *= peak / highest;
    return samples;
}

template <typename Wave>
std::vector<double> Make(int rate, int channels, double seconds, Wave wave)
{
    // Truncates to whole frames: 1.5 s at 44100 Hz gives 66150 frames, stored interleaved at f *
    // channels + c.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<double> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                wave(static_cast<double>(f) / rate, c, f);
    return out;
}

} // namespace

ToolLoudness Ebur128WithTool(const std::string& path)
{
    std::string text;
    // ffmpeg writes its log and summary to stderr, so 2>&1 routes them into text; the null muxer
    // discards the decoded audio.
    if (Run("ffmpeg -nostats -hide_banner -i " + Quote(path) + " -af ebur128=peak=true -f null - 2>&1", &text) != 0)
        throw std::runtime_error("ffmpeg cannot measure " + path + ":\n" + text);
    // rfind picks the final summary, so earlier periodic lines with the same labels are not
    // parsed.
    const auto summary = text.rfind("Summary:");
    if (summary == std::string::npos)
        throw std::runtime_error("ffmpeg's ebur128 gave no summary:\n" + text);
    const std::string tail = text.substr(summary);
    return {SummaryValue(tail, "I:"), SummaryValue(tail, "Peak:")};
}

std::vector<double> SpeechLike(int rate, int channels, double seconds, double peak)
{
    // A fixed seed makes the breath noise identical on every call; the lambda captures the
    // generator by reference.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> breath(-1.0, 1.0);
    return Scaled(Make(rate, channels, seconds,
                       [&](double t, int, std::size_t) {
                           // Syllables of 0.2 s, every fourth a pause.
                           const double syllable = std::fmod(t, 0.25) / 0.25;
                           // Slots are 0.25 s; the slot index modulo 4 equal to 3 silences every
                           // fourth slot.
                           const bool pause = static_cast<int>(t / 0.25) % 4 == 3;
                           // A half sine over the first 0.8 of the slot (0.2 s); past that, min
                           // clamps to 1, so sin(pi) holds it at 0 for the last 0.05 s.
                           const double envelope = pause ? 0.0 : std::sin(Pi * std::min(syllable / 0.8, 1.0));
                           double voice = 0;
                           // The fundamental wobbles between 130 and 170 Hz at 0.7 Hz; twelve
                           // harmonics follow, each at 1/h amplitude.
                           const double f0 = 150.0 + 20.0 * std::sin(2 * Pi * 0.7 * t);
                           for (int h = 1; h <= 12; ++h)
                               voice += std::sin(2 * Pi * f0 * h * t) / h;
                           return envelope * (voice + 0.05 * breath(random));
                       }),
                  peak);
}

std::vector<double> MusicLike(int rate, int channels, double seconds, double peak)
{
    return Scaled(Make(rate, channels, seconds,
                       [&](double t, int c, std::size_t) {
                           double chord = 0;
                           for (const double f : {220.0, 277.18, 329.63, 440.0, 554.37})
                               chord += 0.25 * std::sin(2 * Pi * (f + c * 0.5) * t);
                           const double bass = std::sin(2 * Pi * 55.0 * t) >= 0 ? 0.5 : -0.5;
                           // A click on every half second, decaying over 20 ms.
                           const double beat = std::fmod(t, 0.5);
                           // At 20 ms the decay factor is exp(-6), about 0.0025, so the cut-off is
                           // nearly silent.
                           const double click = beat < 0.02 ? std::exp(-beat * 300.0) * std::sin(2 * Pi * 2500.0 * t) : 0.0;
                           // The sum is not clipped here; Scaled brings it to peak afterwards.
                           return chord + bass + 1.5 * click;
                       }),
                  peak);
}

std::vector<double> Square(int rate, int channels, double seconds, double peak)
{
    // There is no rescaling; samples are ±peak directly, starting at +peak because sin(0) >= 0.
    return Make(rate, channels, seconds,
                [&](double t, int, std::size_t) { return std::sin(2 * Pi * 220.0 * t) >= 0 ? peak : -peak; });
}

} // namespace testaudio
