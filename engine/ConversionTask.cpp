/*
 * Builds the queued tasks of a run. It derives each output path from the placement and the name
 * pattern, and decides from file times and identities what an output already under that name
 * means. It then picks the output channels and rate from the settings or the source, and estimates
 * the output sample count that progress is measured against. Helpers map a source rate onto a rate
 * table, turn sample counts into seconds and pick the decoder. BuildTask appends the task to
 * run.Tasks, adds it to the batch totals and may downgrade earlier queued tasks.
 */
#include "ConversionTask.h"

#include "AudioFormat.h"
#include "ConversionRun.h"
#include "OutputPattern.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>
#include <vector>

std::uint32_t NearestRate(std::uint32_t rate)
{
    // The scan returns the first entry after the table's first that is at or above rate, and the
    // table's last entry when none is.
    for (std::size_t i = 1; i < SampleRateTable.size(); ++i)
        if (SampleRateTable[i] >= rate)
            return SampleRateTable[i];
    return SampleRateTable.back();
}

std::uint32_t AutomaticRate(std::int32_t format, std::uint32_t rate)
{
    // FLAC, Opus and Vorbis use their own tables with the same rule: the first entry at or above
    // the rate, else the last entry.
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
    // The count spans all channels, so one second is channels × rate. For example, 2 × 48000 =
    // 96000, and 192000 samples give 2.0 seconds.
    const std::uint32_t perSecond = static_cast<std::uint32_t>(task.OutputChannels)
                                    * static_cast<std::uint32_t>(task.OutputRate);
    if (perSecond == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(count) / perSecond);
}

SourceDecoder DecoderOf(const CConversionTask& task)
{
    // A decoder that probing found wins when it lies between 1 and FFmpeg. Otherwise the format's
    // default is used when the format lies between 1 and SourceFormatEnd−1, and None when it does
    // not.
    if (task.InputDecoder > 0 && task.InputDecoder <= static_cast<std::int32_t>(SourceDecoder::FFmpeg))
        return static_cast<SourceDecoder>(task.InputDecoder);
    return task.InputFormat > 0 && task.InputFormat < SourceFormatEnd
        ? DefaultDecoder(static_cast<std::uint8_t>(task.InputFormat))
        : SourceDecoder::None;
}

namespace {

std::uint32_t SourceChannelsUpToStereo(const CConversionTask& task)
{
    // The count is capped at two: a 6-channel source gives 2, and a mono source gives 1.
    return static_cast<std::uint32_t>(std::min(task.InputChannels, 2));
}


bool Before(const timespec& a, const timespec& b)
{
    // Seconds are compared first, then nanoseconds only when the seconds are equal.
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::int32_t ExistingOutputOf(const ConversionSettings& settings, const CConversionTask& task,
                              const std::vector<CConversionTask>& queued)
{
    struct stat output {};
    if (settings.Existing == SkipWhenExists)
        return ::lstat(task.DestPath.c_str(), &output) == 0 ? LeaveOutExisting : WriteUnderFreeName;
    // stat follows links, so update mode compares the target's time.
    if (settings.Existing != UpdateWhenOlder || ::stat(task.DestPath.c_str(), &output) != 0)
        return WriteUnderFreeName;
    struct stat source {};
    if (::stat(task.SourcePath.c_str(), &source) != 0)
        return WriteUnderFreeName; // the batch says what is wrong with the source
    // The source itself is never older than itself: never replaced.
    if (!Before(output.st_mtim, source.st_mtim) || (output.st_dev == source.st_dev && output.st_ino == source.st_ino))
        return LeaveOutUpToDate;
    // Only a regular file is replaced; a directory or a device gets a free name instead.
    if (!S_ISREG(output.st_mode))
        return WriteUnderFreeName;
    // Replacing a name that an earlier queued task reads from would destroy that task's input.
    // BuildTask's loop handles the tasks queued later.
    for (const CConversionTask& other : queued)
        if (other.SourcePath == task.DestPath)
            return WriteUnderFreeName;
    return ReplaceOlder;
}

} // namespace

std::string OutputPathFor(const ConversionSettings& settings, const std::string& folder, const std::string& name,
                          const AudioTags* tags, const std::string& below)
{
    const std::int16_t format = OutputFormatOf(settings);
    // A folder stored without its final separator must not glue the name onto it.
    std::string folderText = settings.Placement == PlaceNextToSource ? folder : settings.DesDir;
    if (!folderText.empty() && folderText.back() != '/')
        folderText += '/';
    if (settings.Placement == PlaceKeepingTree) {
        std::size_t start = 0;
        // The text after the last slash is never used, so below must end with "/". Skipping empty,
        // "." and ".." parts turns "a/../b/" into "a/b/".
        for (std::size_t slash; (slash = below.find('/', start)) != std::string::npos; start = slash + 1) {
            const std::string part = below.substr(start, slash - start);
            if (part.empty() || part == "." || part == "..") // never above the output folder
                continue;
            folderText += (settings.SafeNames ? SafeFileName(part) : part) + '/';
        }
    }

    // For example, "song.flac" gives "song." followed by the format's extension.
    if ((settings.NamePattern.empty() || settings.NamePattern == DefaultNamePattern) && !settings.SafeNames) {
        const auto dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? std::string() : name.substr(0, dot + 1);
        return folderText + stem + FormatExtension(format);
    }
    return folderText + ExpandNamePattern(settings.NamePattern, name, tags, settings.SafeNames) + "."
           + FormatExtension(format);
}

const CConversionTask& BuildTask(ConversionRun& run, const std::string& folder, const std::string& name,
                                 const AudioFileInfo& info, const AudioTags* tags, const std::string& below)
{
    const ConversionSettings& settings = run.Settings;
    const std::int16_t format = OutputFormatOf(settings);
    CConversionTask task;
    task.SourcePath = folder + name;
    task.DestPath = OutputPathFor(settings, folder, name, tags, below);

    // Existing is judged against the disk before this task joins Tasks.
    task.Existing = ExistingOutputOf(settings, task, run.Tasks);
    // An earlier task that would replace this task's source is made to write under a free name.
    for (CConversionTask& queued : run.Tasks)
        if (queued.Existing == ReplaceOlder && queued.DestPath == task.SourcePath)
            queued.Existing = WriteUnderFreeName;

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
        // Outside WAV, a setting of 1 gives mono, any other nonzero setting gives stereo, and 0
        // follows the source up to stereo.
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
    // A negative SampleCount counts as 0.
    std::uint64_t total = estimate < 18446744073709551616.0 // 2^64
        ? static_cast<std::uint64_t>(estimate)
        : std::numeric_limits<std::uint64_t>::max();
    // The total is rounded down to whole frames: 1001 samples with 2 channels become 1000.
    if (channels != 0)
        total -= total % channels;
    task.TotalSamples = total;
    task.UseEffects.Set();

    run.BatchTotal += task.TotalSamples;
    run.BatchSeconds += AudioSeconds(task, task.TotalSamples);
    run.Tasks.push_back(task);
    // The reference points into Tasks and becomes invalid once a later push_back reallocates the
    // vector.
    return run.Tasks.back();
}
