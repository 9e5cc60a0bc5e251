// MP3 probing and decoding. Whatever an ".mp3" file holds, the probe gives a consistent
// entry, and ReadMp3 decodes it at the probed rate and channels (or, when the probe
// refuses the file, at one of a few fixed formats, so the decoder still meets the
// bytes), masking every sample, queuing whole frames only and reporting a refusal.

#include "AudioFormat.h"
#include "ConversionTask.h"
#include "EngineContext.h"
#include "FuzzSupport.h"
#include "MediaProbe.h"
#include "Mp3Reader.h"
#include "RecordingRun.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace {

// Formats tried for files the probe refuses: common MPEG-1, -2 and -2.5 rates, mono
// and stereo.
constexpr std::array<std::pair<std::int32_t, std::int32_t>, 8> FixedFormats = {{
    {44100, 2}, {44100, 1}, {48000, 2}, {32000, 1}, {22050, 2}, {16000, 1}, {11025, 2}, {8000, 1},
}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto context = std::make_shared<EngineContext>();
    const std::string path = fuzz::WriteInput("input.mp3", data, size);
    const std::string folder = path.substr(0, path.rfind('/') + 1);

    // ProbeFile runs ProbeMp3 on the probe handle, whose message it returns.
    AudioFileInfo entry;
    const std::string message = ProbeFile(path, entry, *context);
    // Other content (a WAV or FLAC file named .mp3) is probed as what it is; ReadMp3 is
    // still given it below, as a task queued before the file changed would.
    FUZZ_CHECK(entry.Format != UnknownSource);
    FUZZ_CHECK(message.empty() || entry.Invalid);
    if (entry.Format != Mp3Source) {
        entry.Invalid = 1;
    } else if (!entry.Invalid) {
        FUZZ_CHECK(entry.SampleRate > 0 && (entry.Channels == 1 || entry.Channels == 2)
                   && entry.SampleCount > 0 && entry.SampleCount % entry.Channels == 0);
    }
    // libmpg123's outcome, for the fuzzer's guidance: its error text, the stream's
    // format and the order of its length.
    fuzz::Notice(1, fuzz::Hash(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
    fuzz::Notice(2, entry.SampleRate * 4 + entry.Channels);
    fuzz::Notice(3, fuzz::Magnitude(static_cast<std::uint64_t>(entry.SampleCount)));
    DurationText(entry.Duration);
    ChannelText(entry.Channels);
    FrequencyText(entry.SampleRate);

    ConversionSettings settings;
    settings.OutputFormat = Wav;
    RecordingRun batch(settings);
    CConversionTask task = BuildTask(batch, folder, "input.mp3", entry);
    if (entry.Invalid) {
        const auto& [rate, channels] = FixedFormats[fuzz::Hash(data, size) % FixedFormats.size()];
        task.InputRate = rate;
        task.InputChannels = channels;
    }
    FileJob job = fuzz::MakeJob(task, Wav, context);
    const fuzz::ReaderResult result = fuzz::RunReader(job, ReadMp3, true);
    // A refusal is reported. (A file the list accepts may still be refused: a forged Info
    // frame at another rate than the frames after it passes the probe.)
    if (result.Returned == 0)
        FUZZ_CHECK(result.Errors > 0);
    FUZZ_CHECK(result.Samples % static_cast<std::uint32_t>(task.InputChannels) == 0);
    fuzz::Notice(4, fuzz::Magnitude(result.Samples) * 2 + static_cast<std::uint32_t>(result.Returned));
    return 0;
}
