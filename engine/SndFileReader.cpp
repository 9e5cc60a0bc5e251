#include "SndFileReader.h"

#include "AnsiPath.h"
#include "EffectsChain.h"
#include "MediaProbe.h"
#include "OggChain.h"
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
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

// Codecs that leave out what the ear misses (or companding ADPCM and GSM, which keep
// less than they are given): their sources are masked as MP3 sources are.
bool IsLossyFormat(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
        return true;
    default:
        return false;
    }
}

// WAV files keep the rules WAV sources always had: the peak scaling of floating-point
// samples, the 10-bit cut only for MP3 output, the length their header promises.
bool IsWavFile(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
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

// The blocks of one source on their way into the ring, over every link of a chain.
struct Decoding {
    ConversionRun& Run;
    SampleRing& Ring;
    std::uint32_t Channels;
    std::uint32_t BlockFrames;
    bool Mask;
    std::vector<std::int32_t> Samples;
    std::vector<double> Doubles;
    std::uint64_t FramesRead = 0;

    double Seconds(int rate) const { return static_cast<double>(FramesRead) / rate; }
};

// Reads one open stream into the ring until it ends or Running is cleared; floating-point
// samples are divided by divisor. Returns the frames read.
std::uint64_t DecodeStream(Decoding& d, SNDFILE* file, bool floating, double divisor)
{
    const std::uint32_t chunk = d.BlockFrames * d.Channels;
    std::uint64_t framesRead = 0;
    while (d.Run.Running.IsSet()) {
        if (d.Ring.Free() < chunk) {
            Sleep(1);
            continue;
        }
        const sf_count_t read = floating ? sf_readf_double(file, d.Doubles.data(), d.BlockFrames)
                                         : sf_readf_int(file, d.Samples.data(), d.BlockFrames);
        const auto frames = static_cast<std::uint32_t>(std::clamp<sf_count_t>(read, 0, d.BlockFrames));
        const std::uint32_t count = frames * d.Channels;
        if (floating) {
            for (std::uint32_t i = 0; i < count; ++i)
                d.Samples[i] = ToFullScale(divisor != 1.0 ? d.Doubles[i] / divisor : d.Doubles[i]);
        }
        if (d.Mask) {
            for (std::uint32_t i = 0; i < count; ++i)
                d.Samples[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.Samples[i]) & SampleMask);
        }
        d.Ring.Write(d.Samples.data(), count);
        framesRead += frames;
        d.FramesRead += frames;
        if (frames < d.BlockFrames)
            break;
    }
    return framesRead;
}

// A stream that stopped before its end says so, as far as the file shows it: libsndfile's
// error, or fewer frames than its length (or a WAV file's header) promise. A file cut
// short looks whole to libsndfile, which trims the stated length to what is there.
// True when it said so.
bool ReportEarlyEnd(Decoding& d, SNDFILE* file, const SF_INFO& info, std::uint64_t streamFrames,
                    std::uint64_t promised, int fd)
{
    const int rate = info.samplerate;
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        d.Run.PostLogf(LogWarning, LogText::DecodingStoppedEarly, d.Seconds(rate), SndFileWords(sf_strerror(file)).c_str());
        return true;
    }
    if (fd >= 0 && IsWavFile(info.format))
        promised = std::max(promised, PromisedWavFrames(fd).value_or(0));
    if (streamFrames >= promised)
        return false;
    const double missing = static_cast<double>(promised - streamFrames) / rate;
    d.Run.PostLogf(LogWarning, LogText::SourceCutShort, d.Seconds(rate), d.Seconds(rate) + missing);
    return true;
}

// The links that follow the first of a chained Ogg file, which libsndfile reads as if it
// were the whole file. Links of the first one's rate and channels are read on; decoding
// stops where one changes them, and the line says how much that left out.
void DecodeFollowingLinks(Decoding& d, int fd, const SF_INFO& first)
{
    const std::vector<ByteRange> links = OggLinks(fd);
    for (std::size_t i = 1; i < links.size() && d.Run.Running.IsSet(); ++i) {
        const OggLink link(fd, links[i]);
        if (!link.File()) {
            d.Run.PostLogf(LogWarning, LogText::DecodingStoppedEarly, d.Seconds(first.samplerate),
                           SndFileWords(sf_strerror(nullptr)).c_str());
            return;
        }
        const SF_INFO& info = link.Info();
        if (info.samplerate != first.samplerate || info.channels != first.channels) {
            double rest = 0;
            for (std::size_t j = i; j < links.size(); ++j) {
                const OggLink later(fd, links[j]);
                rest += later.Info().samplerate > 0 ? static_cast<double>(later.Frames()) / later.Info().samplerate : 0;
            }
            d.Run.PostLogf(LogWarning, LogText::FormatChangeStop, d.Seconds(first.samplerate),
                           static_cast<long>(info.samplerate), ChannelWords(info.channels).c_str(), rest);
            return;
        }
        const std::uint64_t frames = DecodeStream(d, link.File(), IsFloatFormat(info.format), 1.0);
        if (!d.Run.Running.IsSet()
            || ReportEarlyEnd(d, link.File(), info, frames, static_cast<std::uint64_t>(link.Frames()), -1))
            return;
    }
}

} // namespace

int ReadSndFile(FileJob& job)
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
        const std::string why = file ? FormatLine("%d channels are too many", info.channels)
                                     : SndFileOpenFailure(static_cast<std::uint8_t>(task.InputFormat));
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

    const bool wav = IsWavFile(info.format);
    const bool floating = IsFloatFormat(info.format);
    double peak = 0.0;
    bool scale = false;
    if (floating && wav) {
        sf_command(file.get(), SFC_CALC_SIGNAL_MAX, &peak, sizeof peak);
        if (peak >= 1.0)
            sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        // An infinite sample makes the peak useless as a divisor (everything else would
        // become silence); such files are clamped instead.
        scale = peak >= 1.0 && std::isfinite(peak);
    }
    Decoding d{run,
               ring,
               channels,
               blockFrames,
               MasksDecodedSamples(run.Settings, !wav && IsLossyFormat(info.format)),
               std::vector<std::int32_t>(chunk),
               std::vector<double>(floating ? chunk : 0)};

    const std::uint64_t frames = DecodeStream(d, file.get(), floating, scale ? peak : 1.0);
    if (!run.Running.IsSet())
        return 1;
    const UniqueFd fd = OpenRegularFile(path);
    if (ReportEarlyEnd(d, file.get(), info, frames, static_cast<std::uint64_t>(KnownFrames(info)), fd.Get()))
        return 1;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && fd)
        DecodeFollowingLinks(d, fd.Get(), info);
    return 1;
}
