/*
 * Measures the loudness of a file's processed signal and turns it into a gain plan, log lines and
 * ReplayGain tags. MeasureLoudness runs as the writer of a measuring pass: it takes 32-bit samples
 * from the encoder ring and feeds them to a SignalMeter, which drives libebur128 and a true-peak
 * scan over the same frames. It then corrects the result for the input headroom. PlanLoudness
 * derives the gain from the settings and that measure, and LoudnessLines, ReplayGainOf and
 * TagsWithLoudness report it and tag the output with it. MeasureMp3Output decodes a finished MP3
 * as floats through the same meter.
 */
#include "LoudnessMeter.h"

#include "AudioTags.h"
#include "FileJob.h"
#include "LogLines.h"
#include "SampleGain.h"
#include "TruePeakScan.h"
#include "WriterLoop.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <mpg123.h>
#include <new>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

// Frames per block handed to the meter; MeasureLoudness lowers it further to fit the ring.
constexpr std::uint32_t BlockFrames = 4096;

// The gated measure needs one whole 400 ms block.
constexpr double ShortestMeasurable = 0.4;

constexpr const char* GainKey = "REPLAYGAIN_TRACK_GAIN";
constexpr const char* PeakKey = "REPLAYGAIN_TRACK_PEAK";

bool IsReplayGainKey(const std::string& key)
{
    // Matches album fields as well as track fields, unlike the erase in SetReplayGain.
    return key.starts_with("REPLAYGAIN_");
}

// Integrated loudness by libebur128, and its true peak by the scan, over the same frames.
template <typename Sample>
class SignalMeter {
public:
    // Throws std::bad_alloc when libebur128 cannot make its meters.
    SignalMeter(unsigned channels, unsigned long rate)
        : loudness_(ebur128_init(channels, rate, EBUR128_MODE_I)), peaks_(channels, rate)
    {
        // A failed ebur128_init gives null; it becomes std::bad_alloc, which MeasureMp3Output
        // catches.
        if (!loudness_)
            throw std::bad_alloc();
        measure_.Rate = static_cast<std::uint32_t>(rate);
    }

    bool Add(const Sample* samples, std::size_t frames)
    {
        // Frames are counted even when adding fails; PlanLoudness uses this count to decide
        // TooShort.
        measure_.Frames += frames;
        // Short-circuits: the peak scan is skipped once libebur128 refuses the block, and either
        // failure returns false.
        return AddFrames(samples, frames) && peaks_.Add(samples, frames);
    }

    LoudnessMeasure Measure()
    {
        // Preset to -inf, so a failed call reads as "no block passed the gates", which
        // PlanLoudness plans as Silent.
        measure_.Integrated = -HUGE_VAL;
        ebur128_loudness_global(loudness_.get(), &measure_.Integrated);
        measure_.TruePeak = peaks_.Peak();
        return measure_;
    }

private:
    // float for decoded MP3 output, std::int32_t for the engine's samples.
    bool AddFrames(const Sample* samples, std::size_t frames)
    {
        if constexpr (std::is_same_v<Sample, float>)
            return ebur128_add_frames_float(loudness_.get(), samples, frames) == EBUR128_SUCCESS;
        else
            return ebur128_add_frames_int(loudness_.get(), samples, frames) == EBUR128_SUCCESS;
    }

    Ebur128Meter loudness_;
    TruePeakScan<Sample> peaks_;
    LoudnessMeasure measure_;
};

} // namespace

bool MeasureLoudness(FileJob& job)
{
    ConversionRun& run = *job.Run;
    CConversionTask& task = job.Task();
    const auto channels = static_cast<unsigned>(task.OutputChannels);
    const auto rate = static_cast<unsigned long>(task.OutputRate);
    if (channels == 0 || rate == 0)
        return false;
    SignalMeter<std::int32_t> meter(channels, rate);

    // Whole frames that fit in one less than the ring's capacity: with a capacity of 8192 and 2
    // channels, (8191) / 2 = 4095 frames, so chunk is 8190 samples.
    const std::uint32_t blockFrames = std::min(BlockFrames, (task.EncoderRing->Capacity - 1) / channels);
    const std::uint32_t chunk = blockFrames * channels;
    std::vector<std::int32_t> buffer(chunk);
    bool failed = false;
    RunWriterLoop(job, chunk, buffer.data(), [&](const std::int32_t* samples, std::uint32_t count) {
        // The loop hands over samples; dividing by channels gives the frames the meter counts.
        if (!meter.Add(samples, count / channels)) {
            failed = true;
            return BlockResult::Abort;
        }
        // Progress is counted in samples, not frames.
        run.CountMeasured(count);
        return BlockResult::Taken;
    });
    if (failed)
        return false;

    job.Loudness = meter.Measure();
    // The chain's input was lowered by the headroom: the file itself is that much louder.
    job.Loudness.Integrated -= LevelDb(job.InputGain);
    job.Loudness.TruePeak /= job.InputGain;
    run.ReportCounters(task, false);
    return true;
}

LoudnessPlan PlanLoudness(const ConversionSettings& settings, const LoudnessMeasure& measure)
{
    LoudnessPlan plan;
    // Needs 0.4 s of frames (17640 at 44100 Hz); a zero rate is TooShort too. The negated
    // comparison also makes -inf and NaN loudness Silent.
    if (measure.Rate == 0 || static_cast<double>(measure.Frames) < ShortestMeasurable * measure.Rate)
        plan.What = LoudnessPlan::Kind::TooShort;
    else if (!(measure.Integrated >= SilenceLoudness))
        plan.What = LoudnessPlan::Kind::Silent;
    // A target of 0 means no normalising: the plan keeps GainDb 0 and Lowered false.
    if (plan.What != LoudnessPlan::Kind::Normal || settings.Loudness == 0)
        return plan;
    plan.WantedDb = settings.Loudness - measure.Integrated;
    plan.GainDb = plan.WantedDb;
    // Room between the peak and the ceiling. Target -16 over -23 LUFS wants +7 dB; with a peak at
    // -5 dB and a ceiling of -1, room is 4, so GainDb becomes 4 and Lowered is set.
    const double room = settings.TruePeak - LevelDb(measure.TruePeak);
    if (plan.GainDb > room) {
        plan.GainDb = room;
        plan.Lowered = true;
    }
    return plan;
}

std::vector<std::string> LoudnessLines(const ConversionSettings& settings, const LoudnessMeasure& measure,
                                       const LoudnessPlan& plan)
{
    std::vector<std::string> lines;
    // TooShort and Silent give one line each and no gain line.
    switch (plan.What) {
    case LoudnessPlan::Kind::TooShort:
        lines.push_back(FormatLine(LogText::LoudnessTooShort, ShortestMeasurable));
        return lines;
    case LoudnessPlan::Kind::Silent:
        lines.push_back(FormatLine(LogText::LoudnessSilent, SilenceLoudness));
        return lines;
    case LoudnessPlan::Kind::Normal:
        break;
    }
    lines.push_back(FormatLine(LogText::LoudnessMeasured, measure.Integrated, LevelDb(measure.TruePeak)));
    if (settings.Loudness != 0)
        lines.push_back(plan.Lowered ? FormatLine(LogText::GainLowered, plan.GainDb, plan.WantedDb, settings.TruePeak)
                                     : FormatLine(LogText::GainApplied, plan.GainDb));
    return lines;
}

ReplayGainValues ReplayGainOf(const LoudnessMeasure& measure, const LoudnessPlan& plan)
{
    constexpr double Reference = -18.0;
    // Gain that brings the output to -18 LUFS: -23 LUFS raised by 4 dB is -19, so the tag reads +1
    // dB; the peak is scaled by the same gain.
    return {Reference - (measure.Integrated + plan.GainDb), measure.TruePeak * DbGain(plan.GainDb)};
}

std::string ReplayGainText(double gainDb)
{
    // "-0.00 dB" reads oddly; a gain that rounds to nothing is "0.00 dB".
    if (std::fabs(gainDb) < 0.005)
        gainDb = 0;
    return FormatLine("%.2f dB", gainDb);
}

std::string ReplayPeakText(double peak)
{
    return FormatLine("%.6f", peak);
}

void SetReplayGain(AudioTags& tags, const ReplayGainValues& values)
{
    // Old track fields go first so each key appears once; the sort keeps Other ordered by key.
    std::erase_if(tags.Other, [](const auto& field) { return field.first.starts_with("REPLAYGAIN_TRACK_"); });
    tags.Other.push_back({GainKey, {ReplayGainText(values.GainDb)}});
    tags.Other.push_back({PeakKey, {ReplayPeakText(values.Peak)}});
    std::sort(tags.Other.begin(), tags.Other.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::string ReplayGainLine(const AudioTags& tags)
{
    std::string gain;
    std::string peak;
    // A later field of the same key overrides an earlier one; a missing key leaves its text empty.
    for (const auto& [key, values] : tags.Other) {
        if (key == GainKey && !values.empty())
            gain = values.front();
        else if (key == PeakKey && !values.empty())
            peak = values.front();
    }
    return FormatLine(LogText::ReplayGainTagged, gain.c_str(), peak.c_str());
}

std::optional<LoudnessMeasure> MeasureMp3Output(int fd)
{
    struct HandleDeleter {
        void operator()(mpg123_handle* handle) const
        {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    };
    // The deleter closes before deleting, so every early return releases the decoder.
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, nullptr));
    if (!handle)
        return std::nullopt;
    // Quiet, and only float output at every MPEG rate, mono or stereo, so the decoder keeps the
    // stream's own format in the samples SignalMeter<float> takes.
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(handle.get());
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    // The descriptor may sit at the end after writing; decoding must start at byte 0.
    if (::lseek(fd, 0, SEEK_SET) != 0 || mpg123_open_fd(handle.get(), fd) != MPG123_OK)
        return std::nullopt;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK || channels < 1 || rate < 1)
        return std::nullopt;
    try {
        SignalMeter<float> meter(static_cast<unsigned>(channels), static_cast<unsigned long>(rate));
        std::vector<float> buffer(16384);
        for (;;) {
            std::size_t bytes = 0;
            const int status = mpg123_read(handle.get(), buffer.data(), buffer.size() * sizeof(float), &bytes);
            // Bytes to whole frames of the format found at open.
            const std::size_t frames = bytes / sizeof(float) / static_cast<std::size_t>(channels);
            // Data returned together with MPG123_DONE is still metered before the loop ends.
            if (frames > 0 && !meter.Add(buffer.data(), frames))
                return std::nullopt;
            if (status == MPG123_DONE)
                break;
            // A format change is read on; the meter keeps the rate and channels it was made with.
            if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
                return std::nullopt;
        }
        return meter.Measure();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::shared_ptr<const AudioTags> TagsWithLoudness(const std::shared_ptr<const AudioTags>& carried,
                                                  const ConversionSettings& settings,
                                                  const LoudnessMeasure& measure, const LoudnessPlan& plan)
{
    const bool normalising = settings.Loudness != 0;
    // Tags are written only for a Normal plan; silent or short files get none.
    const bool tagging = settings.ReplayGain && plan.What == LoudnessPlan::Kind::Normal;
    if (!normalising && !tagging)
        return carried;
    // Works on a copy, so the shared tags stay unchanged.
    AudioTags tags = carried ? *carried : AudioTags{};
    // The source's gains describe the source: a level changed or gains of our own make
    // them wrong.
    std::erase_if(tags.Other, [](const auto& field) { return IsReplayGainKey(field.first); });
    if (tagging)
        SetReplayGain(tags, ReplayGainOf(measure, plan));
    // Null when erasing left no tags at all.
    if (tags.Empty())
        return nullptr;
    return std::make_shared<const AudioTags>(std::move(tags));
}
