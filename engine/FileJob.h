#pragma once

#include "AudioTags.h"
#include "ConversionRun.h"
#include "ConversionTask.h"
#include "EngineContext.h"
#include "LoudnessMeter.h"
#include "RingBuffer.h"
#include "UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <memory>

// An atomic that moves with its job (jobs are moved only before their threads start).
template <typename T>
struct MovableAtomic : std::atomic<T> {
    using std::atomic<T>::atomic;
    using std::atomic<T>::operator=;
    MovableAtomic(MovableAtomic&& other) noexcept : std::atomic<T>(other.load()) {}
    MovableAtomic& operator=(MovableAtomic&& other) noexcept
    {
        this->store(other.load());
        return *this;
    }
};

// Everything the three threads of one file share. Each thread holds the job through a
// shared pointer, so one that outlives its bounded wait still owns what it touches.
struct FileJob {
    std::shared_ptr<ConversionRun> Run;     // the batch's run object
    std::shared_ptr<SampleRings> Rings;
    std::shared_ptr<EngineContext> Context; // its decode handle: the batch thread's only
    CConversionTask CurrentTask;            // the batch thread's copy of the task
    UniqueFd OutputFile; // the destination, created by the batch thread for the writer to take
    std::shared_ptr<const AudioTags> Tags; // the source's, for the writer to carry; null for none

    // The loudness pass: the file is decoded and filtered as for its conversion, and the
    // writer's place is taken by a meter. Set by the batch thread between passes.
    bool Analysing = false;
    // Gains at the chain's two ends; exactly 1 leaves the samples untouched. Set by the
    // batch thread before it starts the file's threads.
    double InputGain = 1.0;
    double OutputGain = 1.0;
    LoudnessMeasure Loudness; // the meter's, read by the batch thread once it has ended
    // The writer measures its finished MP3 file and puts its ReplayGain into its tag.
    bool RetagReplayGain = false;

    // What left the chain: samples cut off at full scale anywhere in it (SoX's effects
    // count theirs), and the largest magnitude that left it, of 2^31. Written by the
    // effects thread, read by the batch thread once it has ended.
    MovableAtomic<std::uint64_t> ClippedSamples{0};
    MovableAtomic<std::uint32_t> PeakMagnitude{0};

    CConversionTask& Task() { return CurrentTask; }
};
