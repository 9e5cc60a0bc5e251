#include "XiphWriters.h"

#include "SoundFileWriter.h"
#include "VorbisQuality.h"

#include <algorithm>

namespace {

// A compression level for libsndfile, as its commands take it.
std::function<bool(SNDFILE*)> SetsCompressionLevel(double level)
{
    return [level](SNDFILE* file) {
        double value = level;
        return sf_command(file, SFC_SET_COMPRESSION_LEVEL, &value, sizeof value) == SF_TRUE;
    };
}

} // namespace

int WriteFlac(FileJob& job)
{
    const ConversionSettings& settings = job.Run->Settings;
    SoundFileFormat format;
    format.Format = SF_FORMAT_FLAC | (FlacBitsOf(settings) == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    // libsndfile takes the level as a fraction of FLAC's eight steps.
    format.Configure = SetsCompressionLevel(FlacLevelOf(settings) / 8.0);
    return WriteSoundFile(job, format);
}

double OpusCompressionLevel(std::uint32_t kbps, int channels)
{
    // The encoder's target is (6000 + (1 - level) x 250000) bit/s per channel, cut to
    // whole bits per second; the half bit keeps the cut from landing one below.
    const double perChannel = static_cast<double>(kbps) * 1000.0 / std::max(channels, 1);
    return std::max(0.0, 1.0 - (perChannel - 6000.0 + 0.5) / 250000.0);
}

int WriteOpus(FileJob& job)
{
    SoundFileFormat format;
    format.Format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    format.Configure = SetsCompressionLevel(OpusCompressionLevel(OpusKbps(job.Run->Settings), job.Task().OutputChannels));
    return WriteSoundFile(job, format);
}

int WriteVorbis(FileJob& job)
{
    ConversionRun& run = *job.Run;
    const CConversionTask& task = job.Task();
    SoundFileFormat format;
    format.Format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const std::uint32_t kbps = VorbisKbps(run.Settings);
    const auto setting = VorbisQualityFor(task.OutputRate, task.OutputChannels, kbps);
    if (!setting) {
        // No stream at this rate and channel count: the format is refused.
        format.Configure = [](SNDFILE*) { return false; };
        return WriteSoundFile(job, format);
    }
    if (setting->NominalKbps != kbps)
        run.PostLogf(LogInfo, LogText::BitrateSubstituted, kbps, task.OutputRate, setting->NominalKbps);
    format.Configure = SetsCompressionLevel(1.0 - setting->Quality);
    return WriteSoundFile(job, format);
}
