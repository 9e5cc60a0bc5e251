#include "WavReader.h"

#include "AnsiPath.h"
#include "AudioFormat.h"
#include "EffectsChain.h"
#include "MediaProbe.h"
#include "PathChecks.h"
#include "SndFileHandle.h"
#include "Tick.h"
#include "WavHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr std::uint32_t BlockFrames = 4096;

bool IsFloatFormat(int format)
{
    const int subformat = format & 0xFFFF;
    return subformat == SF_FORMAT_FLOAT || subformat == SF_FORMAT_DOUBLE
        || subformat == SF_FORMAT_VORBIS;
}

// A sample value in [-1, 1] to full scale, rounded to nearest. Values beyond full scale
// (including infinities) are clamped; NaN, which has no sensible sample, becomes silence.
std::int32_t ToFullScale(double value)
{
    const double scaled = value * 2147483648.0;
    if (scaled >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (scaled < -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    if (std::isnan(scaled))
        return 0;
    return static_cast<std::int32_t>(std::lrint(scaled));
}

// A source that stopped before its end says so, as far as the file shows it: libsndfile's
// error, or fewer frames than its length or its WAV header promise. A file cut short
// looks whole to libsndfile, which trims the stated length to what is there.
void ReportEarlyEnd(ConversionRun& run, SNDFILE* file, const SF_INFO& info, const std::string& path,
                    std::uint64_t framesRead)
{
    const double rate = info.samplerate;
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        run.PostLogf(LogWarning, LogText::DecodingStoppedEarly, static_cast<double>(framesRead) / rate,
                     sf_strerror(file));
        return;
    }
    std::uint64_t promised = info.frames > 0 && info.frames < SF_COUNT_MAX ? static_cast<std::uint64_t>(info.frames) : 0;
    if (const UniqueFd fd = OpenRegularFile(path))
        promised = std::max(promised, PromisedWavFrames(fd.Get()).value_or(0));
    if (framesRead < promised)
        run.PostLogf(LogWarning, LogText::SourceCutShort, static_cast<double>(framesRead) / rate,
                     static_cast<double>(promised) / rate);
}

} // namespace

int ReadWav(FileJob& job)
{
    ConversionRun& run = *job.Run;
    const CConversionTask& task = job.Task();
    SampleRing& ring = job.Rings->DecodedRing;

    SF_INFO info{};
    const std::string path = ToAnsiPath(task.SourcePath);
    SndFileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    // The reader waits for room for a whole block and the chain's input for a whole
    // drain: a block must leave room for a drain, or with wide files (256 channels and
    // more) each side would wait for the other forever.
    const std::uint32_t room = ring.Capacity - 1 - std::min(LargestDrain(), ring.Capacity - 1);
    const std::uint32_t fitting =
        info.channels > 0 ? room / static_cast<std::uint32_t>(info.channels) : 0;
    if (!file || fitting == 0) {
        const std::string why = file ? FormatLine("%d channels are too many", info.channels) : WavOpenFailure();
        run.PostLogf(LogError, LogText::CouldNotOpenFile, task.SourcePath.c_str());
        run.PostReason(ReasonText::CannotOpen, task.SourcePath.c_str(), why.c_str());
        return 0;
    }
    // The file may have been replaced since it was probed. The chain is built for the
    // task's rate and channels: other samples would come out as the wrong sound.
    if (info.samplerate != task.InputRate || info.channels != task.InputChannels) {
        run.PostLogf(LogError, LogText::SourceChanged, task.SourcePath.c_str());
        return 0;
    }
    const std::uint32_t channels = static_cast<std::uint32_t>(info.channels);
    const std::uint32_t blockFrames = std::min(BlockFrames, fitting);
    const std::uint32_t chunk = blockFrames * channels;

    const bool floating = IsFloatFormat(info.format);
    std::vector<double> doubles;
    double peak = 0.0;
    bool scale = false;
    if (floating) {
        doubles.resize(chunk);
        sf_command(file.get(), SFC_CALC_SIGNAL_MAX, &peak, sizeof peak);
        if (peak >= 1.0)
            sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        // An infinite sample makes the peak useless as a divisor (everything else would
        // become silence); such files are clamped instead.
        scale = peak >= 1.0 && std::isfinite(peak);
    }
    std::vector<std::int32_t> samples(chunk);
    // Only the MP3 encoder asked for the 10-bit cut; every other writer keeps what WAV keeps.
    const bool mask = OutputFormatOf(run.Settings) == Mp3 && !run.Settings.FullPrecision;

    std::uint64_t framesRead = 0;
    while (run.Running.IsSet()) {
        if (ring.Free() < chunk) {
            Sleep(1);
            continue;
        }
        const sf_count_t read = floating
            ? sf_readf_double(file.get(), doubles.data(), blockFrames)
            : sf_readf_int(file.get(), samples.data(), blockFrames);
        const auto frames = static_cast<std::uint32_t>(std::clamp<sf_count_t>(read, 0, blockFrames));
        const std::uint32_t count = frames * channels;
        if (floating) {
            for (std::uint32_t i = 0; i < count; ++i)
                samples[i] = ToFullScale(scale ? doubles[i] / peak : doubles[i]);
        }
        if (mask) {
            for (std::uint32_t i = 0; i < count; ++i)
                samples[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(samples[i]) & SampleMask);
        }
        ring.Write(samples.data(), count);
        framesRead += frames;
        if (frames < blockFrames) {
            ReportEarlyEnd(run, file.get(), info, path, framesRead);
            break;
        }
    }
    return 1;
}
