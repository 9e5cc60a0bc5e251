#pragma once

#include "ConversionSettings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AudioTags;
struct FileJob;

// The loudness of a file's processed signal (after channels, rate and filters: what its
// conversion encodes), as libebur128 measures it.
struct LoudnessMeasure {
    double Integrated = 0; // LUFS, gated; -inf when no block passed the gates
    double TruePeak = 0;   // linear, of full scale, over all channels
    std::uint64_t Frames = 0;
    std::uint32_t Rate = 0;
};

// The gain at the chain's input while the file is measured: room above full scale, so
// that peaks the filters raise past it are measured as they are instead of cut off.
inline constexpr double MeasuringHeadroom = 0.25;

// The loudness pass's writer, on the encoder thread: takes the processed samples from the
// ring as a writer would (pausing, progress, Running) and meters them. What it measured
// is in job.Loudness once it returns true; false when the meter could not be made.
bool MeasureLoudness(FileJob& job);

// What a measured file gets. The gain is the target minus the measured loudness, lowered
// where the true peak would pass the ceiling.
struct LoudnessPlan {
    enum class Kind { Normal, Silent, TooShort } What = Kind::Normal;
    double WantedDb = 0;  // the target minus the measured loudness
    double GainDb = 0;    // what is applied; 0 unless normalising a measurable file
    bool Lowered = false; // the ceiling lowered the gain
};
// Below this gated loudness a file is taken as silent.
inline constexpr double SilenceLoudness = -70.0;
LoudnessPlan PlanLoudness(const ConversionSettings& settings, const LoudnessMeasure& measure);

// The loudness of an MP3 file as a player decodes it, read through fd from its start;
// nothing when it cannot be decoded.
std::optional<LoudnessMeasure> MeasureMp3Output(int fd);

// The log lines that say what was measured and what the file gets.
std::vector<std::string> LoudnessLines(const ConversionSettings& settings, const LoudnessMeasure& measure,
                                       const LoudnessPlan& plan);

// The output's ReplayGain track gain (dB, against -18 LUFS) and peak (linear) of a
// measured file with the plan's gain applied.
struct ReplayGainValues {
    double GainDb = 0;
    double Peak = 0;
};
ReplayGainValues ReplayGainOf(const LoudnessMeasure& measure, const LoudnessPlan& plan);
// Their tag texts: "-3.21 dB" and "0.988831".
std::string ReplayGainText(double gainDb);
std::string ReplayPeakText(double peak);
// Sets the track gain and peak fields of the tags.
void SetReplayGain(AudioTags& tags, const ReplayGainValues& values);
// The log line that says the track gain and peak the tags hold.
std::string ReplayGainLine(const AudioTags& tags);

// The tags the output carries: the source's, without ReplayGain fields that no longer
// describe the output when normalising, and with the output's own track gain and peak
// when asked for. Null when that leaves none.
std::shared_ptr<const AudioTags> TagsWithLoudness(const std::shared_ptr<const AudioTags>& carried,
                                                  const ConversionSettings& settings,
                                                  const LoudnessMeasure& measure, const LoudnessPlan& plan);
