// Probing and decoding of a source of the kind FUZZ_INPUT_NAME's extension names (built
// as fuzz_flac for ".flac", fuzz_mp4 for ".m4a"). Whatever the file holds, the probe gives
// a consistent entry, and the reader its content calls for decodes it at the probed rate
// and channels (or, when the probe refuses the file, with the extension's reader at a
// fixed format, so the reader still meets the bytes), queuing whole frames only, every
// sample masked for MP3 output, and reporting a refusal.

#include "AudioFormat.h"
#include "ConversionTask.h"
#include "EngineContext.h"
#include "FFmpegModule.h"
#include "FileConverter.h"
#include "FuzzSupport.h"
#include "MediaProbe.h"
#include "RecordingRun.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// FFmpeg's module is loaded before the first input: libFuzzer then counts its coverage
// from the start, and a module that cannot be loaded ends the run rather than leaving
// every input refused for that reason.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const std::string& problem = LoadFFmpegModule(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto context = std::make_shared<EngineContext>();
    const std::string name = FUZZ_INPUT_NAME;
    const std::string path = fuzz::WriteInput(name, data, size);
    const std::string folder = path.substr(0, path.rfind('/') + 1);

    AudioFileInfo entry;
    std::string reason;
    const std::string message = ProbeFile(path, entry, context->ProbeHandle(), &reason);
    FUZZ_CHECK(entry.Format != UnknownSource);
    FUZZ_CHECK(message.empty() || entry.Invalid);
    FUZZ_CHECK(message.empty() == reason.empty() || entry.Format == Mp3Source);
    if (!entry.Invalid)
        FUZZ_CHECK(entry.SampleRate > 0 && entry.Channels > 0 && entry.SampleCount > 0
                   && entry.SampleCount % entry.Channels == 0 && entry.Decoder != 0);
    // What the libraries made of the bytes, for the fuzzer's guidance only.
    fuzz::Notice(1, entry.Format * 8u + entry.Decoder);
    fuzz::Notice(2, fuzz::Hash(reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size()));
    fuzz::Notice(3, entry.SampleRate * 64ull + entry.Channels);
    fuzz::Notice(4, fuzz::Magnitude(static_cast<std::uint64_t>(entry.SampleCount)));
    DurationText(entry.Duration);
    TypeText(ExtensionTable::UpperExtension(name), entry);

    const std::int32_t output = fuzz::Hash(data, size) & 1 ? Mp3 : Wav;
    ConversionSettings settings;
    settings.OutputFormat = static_cast<std::int16_t>(output);
    RecordingRun batch(settings);
    CConversionTask task = BuildTask(batch, folder, name, entry);
    if (entry.Invalid) {
        task.InputFormat = ExtensionTable::Instance().FormatOf(name);
        task.InputDecoder = 0;
        task.InputRate = 44100;
        task.InputChannels = 2;
    }
    FileJob job = fuzz::MakeJob(task, output, context);
    const fuzz::ReaderResult result = fuzz::RunReader(job, ReadSource, output != Wav);
    if (result.Returned == 0)
        FUZZ_CHECK(result.Errors > 0);
    FUZZ_CHECK(result.Samples % static_cast<std::uint32_t>(task.InputChannels) == 0);
    fuzz::Notice(5, fuzz::Magnitude(result.Samples) * 2 + static_cast<std::uint32_t>(result.Returned));
    return 0;
}
