// WAV probing and decoding. Whatever a ".wav" file holds, the probe gives a consistent
// entry, and the reader its content calls for (libsndfile's for WAV, whose probe agrees
// with it on whether the file opens) decodes it for WAV output or for MP3 output (every
// sample masked) in whole frames, reporting a refusal.

#include "AudioFormat.h"
#include "ConversionTask.h"
#include "EngineContext.h"
#include "FileConverter.h"
#include "FuzzSupport.h"
#include "MediaProbe.h"
#include "RecordingRun.h"

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto context = std::make_shared<EngineContext>();
    const std::string path = fuzz::WriteInput("input.wav", data, size);
    const std::string folder = path.substr(0, path.rfind('/') + 1);

    // ProbeFile runs the probe of what the content is (ProbeWav for WAV), whose message it
    // returns.
    AudioFileInfo entry;
    const std::string message = ProbeFile(path, entry, *context);
    FUZZ_CHECK(entry.Format != UnknownSource);
    FUZZ_CHECK(message.empty() || entry.Invalid);
    if (!entry.Invalid)
        FUZZ_CHECK(entry.SampleRate > 0 && entry.Channels > 0 && entry.SampleCount > 0
                   && entry.SampleCount % entry.Channels == 0);
    // What libsndfile made of the bytes: the recognised format or the error, for the
    // fuzzer's guidance only.
    SF_INFO format{};
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &format)) {
        fuzz::Notice(1, static_cast<std::uint32_t>(format.format));
        fuzz::Notice(2, static_cast<std::uint32_t>(format.channels));
        fuzz::Notice(3, static_cast<std::uint32_t>(format.samplerate));
        fuzz::Notice(4, fuzz::Magnitude(static_cast<std::uint64_t>(format.frames)));
        sf_close(file);
    } else {
        fuzz::Notice(5, static_cast<std::uint32_t>(sf_error(nullptr)));
    }
    DurationText(entry.Duration);
    ChannelText(entry.Channels);
    FrequencyText(entry.SampleRate);

    // Both outputs decode alike but for the mask; one bit of the input picks which, so
    // each input costs one decode.
    const std::int32_t output = fuzz::Hash(data, size) & 1 ? Mp3 : Wav;
    ConversionSettings settings;
    settings.OutputFormat = static_cast<std::int16_t>(output);
    RecordingRun batch(settings);
    const CConversionTask& task = BuildTask(batch, folder, "input.wav", entry);
    FileJob job = fuzz::MakeJob(task, output, context);
    const fuzz::ReaderResult result = fuzz::RunReader(job, ReadSource, output != Wav);
    if (entry.Format == WavSource)
        FUZZ_CHECK(result.Returned == (message.empty() ? 1 : 0));
    if (result.Returned == 0)
        FUZZ_CHECK(result.Errors > 0);
    // Whole frames only, also when a cancel cut the file short.
    if (result.Returned && entry.Channels > 0)
        FUZZ_CHECK(result.Samples % entry.Channels == 0);
    fuzz::Notice(6, fuzz::Magnitude(result.Samples));
    return 0;
}
