#pragma once

#include "FileJob.h"

#include <cstdint>
#include <memory>

struct sox_effects_chain_t;
typedef struct sox_effect_handler_t sox_effect_handler_t;

struct EffectsChainDeleter {
    void operator()(sox_effects_chain_t* chain) const;
};
using EffectsChain = std::unique_ptr<sox_effects_chain_t, EffectsChainDeleter>;

// The task's chain: input -> [channels] -> [rate] -> lowpass 7000 -> highpass 100 ->
// output, "channels" and "rate" only where they change something, the two filters
// unless fullBand, with the given effects at its two ends. Throws std::runtime_error
// when SoX cannot build it.
EffectsChain BuildEffectsChain(const CConversionTask& task, const sox_effect_handler_t& input,
                               const sox_effect_handler_t& output, bool fullBand = false);

// The most samples the chain's input takes from the decoded ring at once (SoX's buffer
// size). It waits until that many are queued, so the decoder must always leave room for
// them beside a block of its own.
std::uint32_t LargestDrain();

// The effects thread's body: builds the task's chain between its two rings, starts the
// file's encoder thread once the chain is built, and flows until the decoder's end has
// drained through or Running is cleared. Processing is set for the whole call.
// Returns 1 when the chain ran to its end, 0 when building or running it failed.
int RunEffects(const std::shared_ptr<FileJob>& job);
