// bench-stages: runs one stage of the conversion pipeline alone and reports what that
// stage cost, so the benchmark can compare a whole conversion with the sum and the
// slowest of its parts. Only the stage is timed; preparing its input in memory is not.
//
//   bench-stages decode  SOURCE FORMAT                     our reader into a drained ring
//   bench-stages effects SOURCE FORMAT RATE CHANNELS       the SoX chain RunEffects builds,
//                                                          fed from memory, output dropped
//   bench-stages encode  SOURCE FORMAT RATE CHANNELS DEST  our writer (EncodeMp3/WriteWav)
//                                                          fed from memory through its ring
//   bench-stages lame    SOURCE RATE CHANNELS KBPS DEST    lame_enc.so alone on the decoded
//                                                          PCM (no effects), from memory
//   bench-stages probe   FOLDER                            ProbeEntry on every file in the
//                                                          folder, as the file loader does
//
// FORMAT is the output format, mp3 or wav (it decides the readers' sample mask). Prints
// one JSON object: {"stage": ..., "wall": s, "cpu": s, "samples": n}, cpu being user +
// system time of all threads of the process during the stage.

#include "AudioFormat.h"
#include "EffectsChain.h"
#include "EncoderLibrary.h"
#include "EngineContext.h"
#include "FileConverter.h"
#include "FileJob.h"
#include "MediaProbe.h"
#include "Mp3Reader.h"
#include "Mp3Stream.h"
#include "Mp3Writer.h"
#include "Tick.h"
#include "WavWriter.h"

#include <sox.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

class NullRun : public ConversionRun {
public:
    using ConversionRun::ConversionRun;

protected:
    void OnLog(LogLevel level, const std::string& line) override
    {
        if (level == LogError)
            std::fprintf(stderr, "bench-stages: %s\n", line.c_str());
    }
    void OnProgress(float, float, bool) override {}
    void OnFinished() override {}
    void OnBatchEnded(BatchEnd) override {}
};

using Samples = std::vector<std::int32_t>;

[[noreturn]] void Fail(const std::string& text)
{
    std::fprintf(stderr, "bench-stages: %s\n", text.c_str());
    std::exit(1);
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall and CPU time of one stage.
class StageClock {
public:
    StageClock() : wall_(std::chrono::steady_clock::now()), cpu_(CpuSeconds()) {}
    void Report(const char* stage, std::uint64_t samples) const
    {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        std::printf("{\"stage\": \"%s\", \"wall\": %.4f, \"cpu\": %.4f, \"samples\": %llu}\n", stage,
                    wall, CpuSeconds() - cpu_, static_cast<unsigned long long>(samples));
    }

private:
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

std::int32_t ParseFormat(const char* text)
{
    if (std::strcmp(text, "mp3") == 0)
        return Mp3;
    if (std::strcmp(text, "wav") == 0)
        return Wav;
    Fail(std::string("unknown output format ") + text);
}

// A job for one stage of one file, as the batch thread would build it.
struct Stage {
    std::shared_ptr<NullRun> Run;
    std::shared_ptr<FileJob> Job = std::make_shared<FileJob>();

    // The default settings (128 kbit/s) with the given output format.
    Stage(const std::shared_ptr<EngineContext>& context, const std::string& source, std::int32_t outputFormat)
    {
        const FileEntry entry = ProbeEntry(source, *context);
        if (entry.Info.Invalid)
            Fail("cannot read " + source);
        ConversionSettings settings;
        settings.OutputFormat = static_cast<std::int16_t>(outputFormat);
        Run = std::make_shared<NullRun>(settings);
        Run->Running.Set();
        Job->Run = Run;
        Job->Rings = std::make_shared<SampleRings>();
        Job->Context = context;
        CConversionTask& task = Job->CurrentTask;
        task.SourcePath = source;
        task.InputFormat = entry.Info.Format;
        task.InputDecoder = entry.Info.Decoder;
        task.InputRate = static_cast<std::int32_t>(entry.Info.SampleRate);
        task.InputChannels = static_cast<std::int32_t>(entry.Info.Channels);
        task.OutputFormat = outputFormat;
        task.OutputRate = task.InputRate;
        task.OutputChannels = task.InputChannels;
        task.EncoderRing = &Job->Rings->ProcessedRing;
    }
    CConversionTask& Task() { return Job->CurrentTask; }
};

// Runs the task's reader on this thread while another thread empties DecodedRing; the
// samples are kept when asked for. Returns the number of samples decoded.
std::uint64_t DecodeDrained(Stage& stage, Samples* keep)
{
    SampleRing& ring = stage.Job->Rings->DecodedRing;
    std::atomic<bool> decoding{true};
    std::uint64_t total = 0;
    std::thread drain([&] {
        std::vector<std::int32_t> block(65536);
        for (;;) {
            const bool last = !decoding.load(std::memory_order_acquire);
            const std::uint32_t n = ring.Read(block.data(), static_cast<std::uint32_t>(block.size()), 0);
            total += n;
            if (keep)
                keep->insert(keep->end(), block.begin(), block.begin() + n);
            if (n == 0) {
                if (last)
                    break;
                Sleep(1);
            }
        }
    });
    const int result = ReadSource(*stage.Job);
    decoding.store(false, std::memory_order_release);
    drain.join();
    if (result != 1)
        Fail("cannot decode " + stage.Task().SourcePath);
    return total;
}

// The chain RunEffects builds, with memory at both ends instead of the rings.
struct MemoryChain {
    static inline const Samples* Input = nullptr;
    static inline std::size_t Position = 0;
    static inline Samples* Output = nullptr;
    static inline std::uint64_t Produced = 0;

    static int Drain(sox_effect_t* effect, sox_sample_t* buffer, size_t* count)
    {
        const size_t channels = effect->out_signal.channels ? effect->out_signal.channels : 1;
        const size_t wanted = *count - *count % channels;
        const size_t n = std::min(wanted, Input->size() - Position);
        std::memcpy(buffer, Input->data() + Position, n * sizeof(sox_sample_t));
        Position += n;
        *count = n;
        return n ? SOX_SUCCESS : SOX_EOF;
    }
    static int Flow(sox_effect_t*, const sox_sample_t* input, sox_sample_t*, size_t* inputCount,
                    size_t* outputCount)
    {
        Produced += *inputCount;
        if (Output)
            Output->insert(Output->end(), input, input + *inputCount);
        *outputCount = 0;
        return SOX_SUCCESS;
    }
};

// Flows the samples through the chain; returns the number of samples out of the chain.
std::uint64_t RunChain(const CConversionTask& task, const Samples& input, Samples* output)
{
    static const sox_effect_handler_t inputHandler = {
        "input", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, nullptr, MemoryChain::Drain, nullptr, nullptr, 0};
    static const sox_effect_handler_t outputHandler = {
        "output", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, MemoryChain::Flow, nullptr, nullptr, nullptr, 0};
    MemoryChain::Input = &input;
    MemoryChain::Position = 0;
    MemoryChain::Output = output;
    MemoryChain::Produced = 0;

    const EffectsChain chain = BuildEffectsChain(task, inputHandler, outputHandler);
    sox_flow_effects(chain.get(), nullptr, nullptr);
    return MemoryChain::Produced;
}

// Runs the task's writer on this thread while another thread feeds ProcessedRing from
// memory and then signals the end of stream as the effects thread does.
void EncodeFed(Stage& stage, const Samples& samples)
{
    CConversionTask& task = stage.Task();
    SampleRing& ring = *task.EncoderRing;
    task.Decoding.Clear();
    task.Processing.Set();
    std::thread feed([&] {
        std::size_t position = 0;
        while (position < samples.size()) {
            const auto wanted = static_cast<std::uint32_t>(std::min<std::size_t>(samples.size() - position, 65536));
            const std::uint32_t n = ring.Write(samples.data() + position, wanted);
            position += n;
            // The writer drains a full ring in tens of milliseconds: a longer nap keeps
            // the feeder's own wake-ups out of the writer's figures.
            if (n == 0)
                Sleep(5);
        }
        task.Processing.Clear();
    });
    const int result = task.OutputFormat == Mp3 ? EncodeMp3(*stage.Job) : WriteWav(*stage.Job);
    feed.join();
    if (result != 1)
        Fail("the writer failed for " + task.DestPath);
}

// lame_enc.so with the configuration EncodeMp3 gives it, on PCM in memory.
void EncodeWithLibrary(const Samples& samples, int rate, int channels, int kbps, const std::string& dest)
{
    EncoderLibrary lame;
    std::string why;
    if (lame.LoadFirst(EncoderLibraryCandidates(), why) != EncoderLibrary::LoadResult::Loaded)
        Fail("cannot load lame_enc.so: " + why);
    BE_CONFIG config = MakeMp3Config(rate, channels, static_cast<std::uint32_t>(kbps));

    std::uint32_t perChunk = 0, outputSize = 0;
    HBE_STREAM stream = 0;
    if (OpenMp3Stream(lame, config, perChunk, outputSize, stream) != BE_ERR_SUCCESSFUL)
        Fail("beInitStream failed");
    std::FILE* file = std::fopen(dest.c_str(), "w+b");
    if (!file)
        Fail("cannot create " + dest);
    std::vector<std::uint8_t> output(outputSize);
    std::vector<float> left(perChunk), right(perChunk);
    constexpr float scale = 1.52587890625e-05f;
    for (std::size_t position = 0; position < samples.size(); position += perChunk) {
        const std::size_t n = std::min<std::size_t>(perChunk, samples.size() - position);
        const std::int32_t* block = samples.data() + position;
        std::uint32_t perChannel = static_cast<std::uint32_t>(n);
        if (channels == 1) {
            for (std::size_t i = 0; i < n; ++i)
                left[i] = static_cast<float>(block[i]) * scale;
        } else {
            perChannel = static_cast<std::uint32_t>(n / 2);
            for (std::uint32_t i = 0; i < perChannel; ++i) {
                left[i] = static_cast<float>(block[2 * i]) * scale;
                right[i] = static_cast<float>(block[2 * i + 1]) * scale;
            }
        }
        std::uint32_t bytes = 0;
        if (lame.EncodeChunkFloatS16NI(stream, perChannel, left.data(), channels == 1 ? nullptr : right.data(),
                                       output.data(), &bytes)
            != BE_ERR_SUCCESSFUL)
            Fail("beEncodeChunkFloatS16NI failed");
        std::fwrite(output.data(), 1, bytes, file);
    }
    std::uint32_t bytes = 0;
    lame.DeinitStream(stream, output.data(), &bytes);
    std::fwrite(output.data(), 1, bytes, file);
    lame.CloseStream(stream);
    std::fclose(file);
    if (lame.WriteInfoTag)
        lame.WriteInfoTag(stream, dest.c_str());
}

int Usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s decode SOURCE FORMAT\n"
                 "       %s effects SOURCE FORMAT RATE CHANNELS\n"
                 "       %s encode SOURCE FORMAT RATE CHANNELS DEST\n"
                 "       %s lame SOURCE RATE CHANNELS KBPS DEST\n"
                 "       %s probe FOLDER\n",
                 program, program, program, program, program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage(argv[0]);
    const std::string mode = argv[1];
    const std::string source = argv[2];
    const auto context = std::make_shared<EngineContext>();

    if (mode == "decode" && argc == 4) {
        Stage stage(context, source, ParseFormat(argv[3]));
        const StageClock clock;
        const std::uint64_t samples = DecodeDrained(stage, nullptr);
        clock.Report("decode", samples);
        return 0;
    }
    if (mode == "effects" && argc == 6) {
        Stage stage(context, source, ParseFormat(argv[3]));
        stage.Task().OutputRate = std::atoi(argv[4]);
        stage.Task().OutputChannels = std::atoi(argv[5]);
        Samples decoded;
        DecodeDrained(stage, &decoded);
        const StageClock clock;
        const std::uint64_t samples = RunChain(stage.Task(), decoded, nullptr);
        clock.Report("effects", samples);
        return 0;
    }
    if (mode == "encode" && argc == 7) {
        Stage stage(context, source, ParseFormat(argv[3]));
        CConversionTask& task = stage.Task();
        task.OutputRate = std::atoi(argv[4]);
        task.OutputChannels = std::atoi(argv[5]);
        task.DestPath = argv[6];
        Samples decoded, processed;
        DecodeDrained(stage, &decoded);
        RunChain(task, decoded, &processed);
        decoded = Samples();
        task.TotalSamples = processed.size();
        stage.Run->BatchTotal = processed.size();
        const StageClock clock;
        EncodeFed(stage, processed);
        clock.Report("encode", processed.size());
        return 0;
    }
    if (mode == "probe" && argc == 3) {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(source))
            files.push_back(entry.path().string());
        const OwnProbeHandle handle;
        const StageClock clock;
        for (const std::string& file : files)
            if (ProbeEntry(file, handle.Handle()).Info.Invalid)
                Fail("cannot probe " + file);
        clock.Report("probe", files.size());
        return 0;
    }
    if (mode == "lame" && argc == 7) {
        Stage stage(context, source, Mp3);
        Samples decoded;
        DecodeDrained(stage, &decoded);
        const StageClock clock;
        EncodeWithLibrary(decoded, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
        clock.Report("lame", decoded.size());
        return 0;
    }
    return Usage(argv[0]);
}
