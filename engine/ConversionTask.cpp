#include "ConversionTask.h"

#include "AudioFormat.h"
#include "ConversionRun.h"

#include <algorithm>
#include <limits>

std::uint32_t NearestRate(std::uint32_t rate)
{
    for (std::size_t i = 1; i < SampleRateTable.size(); ++i)
        if (SampleRateTable[i] >= rate)
            return SampleRateTable[i];
    return SampleRateTable.back();
}

std::uint32_t AutomaticRate(std::int32_t format, std::uint32_t rate)
{
    if (format != Flac && format != Opus && format != Vorbis)
        return NearestRate(rate);
    const auto first = [rate](const auto& table) {
        const auto found = std::find_if(table.begin(), table.end(), [rate](std::uint32_t r) { return r >= rate; });
        return found != table.end() ? *found : table.back();
    };
    return format == Opus ? first(OpusRateTable) : first(WideRateTable);
}

float AudioSeconds(const CConversionTask& task, std::uint64_t count)
{
    const std::uint32_t perSecond = static_cast<std::uint32_t>(task.OutputChannels)
                                    * static_cast<std::uint32_t>(task.OutputRate);
    if (perSecond == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(count) / perSecond);
}

SourceDecoder DecoderOf(const CConversionTask& task)
{
    if (task.InputDecoder > 0 && task.InputDecoder <= static_cast<std::int32_t>(SourceDecoder::FFmpeg))
        return static_cast<SourceDecoder>(task.InputDecoder);
    return task.InputFormat > 0 && task.InputFormat < SourceFormatEnd
        ? DefaultDecoder(static_cast<std::uint8_t>(task.InputFormat))
        : SourceDecoder::None;
}

namespace {

std::uint32_t SourceChannelsUpToStereo(const CConversionTask& task)
{
    return static_cast<std::uint32_t>(std::min(task.InputChannels, 2));
}


} // namespace

const CConversionTask& BuildTask(ConversionRun& run, const std::string& folder,
                                 const std::string& name, const AudioFileInfo& info)
{
    const ConversionSettings& settings = run.Settings;
    const std::int16_t format = OutputFormatOf(settings);
    CConversionTask task;
    task.SourcePath = folder + name;

    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? std::string() : name.substr(0, dot + 1);
    // A folder stored without its final separator must not glue the name onto it.
    std::string folderText = settings.DesDir;
    if (!folderText.empty() && folderText.back() != '/')
        folderText += '/';
    task.DestPath = folderText + stem + FormatExtension(format);

    task.InputFormat = info.Format;
    task.InputDecoder = info.Decoder;
    task.InputRate = static_cast<std::int32_t>(info.SampleRate);
    task.InputChannels = static_cast<std::int32_t>(info.Channels);
    task.OutputFormat = format;

    std::uint32_t channels;
    const std::int32_t channelSetting = ChannelSetting(settings, format);
    if (format == Wav) {
        const std::int32_t count = WavChannelsOf(channelSetting);
        channels = count != 0 ? static_cast<std::uint32_t>(count) : SourceChannelsUpToStereo(task);
    } else {
        channels = channelSetting == 1 ? 1
                 : channelSetting != 0 ? 2
                                       : SourceChannelsUpToStereo(task);
    }
    const std::uint32_t fixed = FixedRate(settings, format);
    const std::uint32_t rate = fixed != 0 ? fixed : AutomaticRate(format, static_cast<std::uint32_t>(task.InputRate));
    task.OutputChannels = static_cast<std::int32_t>(channels);
    task.OutputRate = static_cast<std::int32_t>(rate);

    const std::uint32_t outPerSecond = rate * channels;
    const std::uint32_t inPerSecond = info.SampleRate * info.Channels;
    // A source without rate or channels cannot be converted; it must not produce an
    // infinite estimate.
    task.RateRatio = inPerSecond == 0 ? 0.0 : static_cast<double>(outPerSecond) / inPerSecond;

    // A header may claim far more samples than a file holds: beyond the range of the
    // count, the estimate stops at its largest value (converting it would be undefined).
    const double estimate = task.RateRatio * static_cast<double>(std::max<std::int64_t>(info.SampleCount, 0));
    std::uint64_t total = estimate < 18446744073709551616.0 // 2^64
        ? static_cast<std::uint64_t>(estimate)
        : std::numeric_limits<std::uint64_t>::max();
    if (channels != 0)
        total -= total % channels;
    task.TotalSamples = total;
    task.UseEffects.Set();

    run.BatchTotal += task.TotalSamples;
    run.BatchSeconds += AudioSeconds(task, task.TotalSamples);
    run.Tasks.push_back(task);
    return run.Tasks.back();
}
