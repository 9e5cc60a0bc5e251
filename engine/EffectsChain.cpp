#include "EffectsChain.h"

#include "EngineContext.h"
#include "FileConverter.h"
#include "SampleGain.h"
#include "Tick.h"

#include <cstdio>
#include <cstdlib>
#include <sox.h>
#include <stdexcept>
#include <vector>

namespace {

// The chain calls our two effects on the thread that runs sox_flow_effects, so the job
// of the file being flowed is reached through a thread-local pointer.
thread_local FileJob* FlowingJob = nullptr;
// The output end's samples once its gain is applied.
thread_local std::vector<sox_sample_t> GainedOutput;

// Hands decoded samples to the chain. End of stream: the decoder has ended and the ring
// is drained (or Running was cleared).
int InputDrain(sox_effect_t* effect, sox_sample_t* buffer, size_t* count)
{
    FileJob& job = *FlowingJob;
    SampleRing& ring = job.Rings->DecodedRing;
    const size_t channels = effect->out_signal.channels ? effect->out_signal.channels : 1;
    const size_t wanted = std::min<size_t>(*count - *count % channels, UINT32_MAX);
    while (job.Run->Running.IsSet()) {
        if (ring.Readable(0) >= wanted || !job.Task().Decoding.IsSet()) {
            *count = ring.Read(buffer, static_cast<std::uint32_t>(wanted), 0);
            if (job.InputGain != 1.0)
                job.ClippedSamples.fetch_add(ApplyGain(buffer, *count, job.InputGain), std::memory_order_relaxed);
            return *count != 0 ? SOX_SUCCESS : SOX_EOF;
        }
        Sleep(1);
    }
    *count = 0;
    return SOX_EOF;
}

// Stores the chain's output in the processed ring, waiting while it is full, and notes
// its peak.
int OutputFlow(sox_effect_t*, const sox_sample_t* input, sox_sample_t*, size_t* inputCount,
               size_t* outputCount)
{
    FileJob& job = *FlowingJob;
    SampleRing& ring = job.Rings->ProcessedRing;
    *outputCount = 0;
    if (*inputCount >= ring.Capacity)
        return SOX_EOF; // can never fit; SoX's buffers are far smaller than the ring
    const auto count = static_cast<std::uint32_t>(*inputCount);
    if (job.OutputGain != 1.0) {
        GainedOutput.assign(input, input + count);
        job.ClippedSamples.fetch_add(ApplyGain(GainedOutput.data(), count, job.OutputGain),
                                     std::memory_order_relaxed);
        input = GainedOutput.data();
    }
    const std::uint32_t peak = PeakMagnitude(input, count);
    if (peak > job.PeakMagnitude.load(std::memory_order_relaxed))
        job.PeakMagnitude.store(peak, std::memory_order_relaxed);
    while (job.Run->Running.IsSet()) {
        if (ring.Free() >= count)
            return ring.Write(input, count) == count ? SOX_SUCCESS : SOX_EOF;
        Sleep(1);
    }
    return SOX_EOF;
}

const sox_effect_handler_t InputHandler = {
    "input", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, nullptr, InputDrain, nullptr, nullptr, 0};
const sox_effect_handler_t OutputHandler = {
    "output", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, OutputFlow, nullptr, nullptr, nullptr, 0};

// An effect that never made it into a chain: its private data is ours to release.
void DiscardEffect(sox_effect_t* effect)
{
    effect->handler.kill(effect);
    std::free(effect->priv);
    std::free(effect);
}

// Adds one effect. The chain keeps a copy of a successfully added effect, so only the
// struct is freed here; an effect SoX refuses (the 7000 Hz low-pass at output rates up to
// 12000 Hz) is left out.
void AddEffect(sox_effects_chain_t* chain, const sox_effect_handler_t* handler, const int* argument,
               sox_signalinfo_t* current, const sox_signalinfo_t* target)
{
    if (!handler)
        throw std::runtime_error("SoX effect missing");
    sox_effect_t* effect = sox_create_effect(handler);
    if (!effect)
        throw std::runtime_error("SoX effect cannot be created");
    if (argument) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", *argument);
        char* argv[] = {text};
        if (sox_effect_options(effect, 1, argv) != SOX_SUCCESS) {
            DiscardEffect(effect);
            throw std::runtime_error("SoX effect refused its argument");
        }
    }
    if (sox_add_effect(chain, effect, current, target) == SOX_SUCCESS)
        std::free(effect);
    else
        DiscardEffect(effect);
}

void AddBuiltIn(sox_effects_chain_t* chain, const char* name, int argument,
                sox_signalinfo_t* current, const sox_signalinfo_t* target)
{
    AddEffect(chain, sox_find_effect(name), &argument, current, target);
}

} // namespace

void EffectsChainDeleter::operator()(sox_effects_chain_t* chain) const
{
    sox_delete_effects_chain(chain);
}

EffectsChain BuildEffectsChain(const CConversionTask& task, const sox_effect_handler_t& input,
                               const sox_effect_handler_t& output, bool fullBand)
{
    EnsureSoxInitialised();

    sox_encodinginfo_t encoding{};
    encoding.encoding = SOX_ENCODING_SIGN2;
    encoding.bits_per_sample = 32;
    encoding.compression = 0;
    encoding.reverse_bytes = sox_option_no;
    encoding.reverse_nibbles = sox_option_no;
    encoding.reverse_bits = sox_option_no;
    encoding.opposite_endian = sox_false;

    sox_signalinfo_t current{};
    current.rate = static_cast<double>(static_cast<std::uint32_t>(task.InputRate));
    current.channels = static_cast<unsigned>(task.InputChannels);
    current.precision = 32;
    current.length = SOX_UNKNOWN_LEN;
    current.mult = nullptr;
    const sox_signalinfo_t target = current;

    EffectsChain chain(sox_create_effects_chain(&encoding, &encoding));
    if (!chain)
        throw std::runtime_error("SoX chain cannot be created");

    AddEffect(chain.get(), &input, nullptr, &current, &current);
    if (task.OutputChannels != task.InputChannels)
        AddBuiltIn(chain.get(), "channels", task.OutputChannels, &current, &target);
    if (task.OutputRate != task.InputRate)
        AddBuiltIn(chain.get(), "rate", task.OutputRate, &current, &target);
    if (!fullBand) {
        AddBuiltIn(chain.get(), "lowpass", 7000, &current, &target);
        AddBuiltIn(chain.get(), "highpass", 100, &current, &target);
    }
    AddEffect(chain.get(), &output, nullptr, &current, &target);
    return chain;
}

std::uint32_t LargestDrain()
{
    return static_cast<std::uint32_t>(sox_get_globals()->bufsiz);
}

int RunEffects(const std::shared_ptr<FileJob>& job)
{
    ConversionRun& run = *job->Run;
    CConversionTask& task = job->Task();
    task.Processing.Set();
    try {
        const EffectsChain chain = BuildEffectsChain(task, InputHandler, OutputHandler, run.Settings.FullBand);
        run.EncoderThread.Start([job] { EncodeFile(*job); });

        FlowingJob = job.get();
        sox_flow_effects(chain.get(), nullptr, nullptr);
        FlowingJob = nullptr;
        job->ClippedSamples.fetch_add(sox_effects_clips(chain.get()), std::memory_order_relaxed);
    } catch (...) {
        FlowingJob = nullptr;
        run.Fail();
        run.PostLog(LogError, LogText::ProcessingError);
        task.Processing.Clear();
        return 0;
    }
    task.Processing.Clear();
    return 1;
}
