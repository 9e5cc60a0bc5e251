#pragma once

#include "AudioTags.h"
#include "ConversionRun.h"
#include "ConversionTask.h"
#include "EngineContext.h"
#include "RingBuffer.h"
#include "UniqueFd.h"

#include <memory>

// Everything the three threads of one file share. Each thread holds the job through a
// shared pointer, so one that outlives its bounded wait still owns what it touches.
struct FileJob {
    std::shared_ptr<ConversionRun> Run;     // the batch's run object
    std::shared_ptr<SampleRings> Rings;
    std::shared_ptr<EngineContext> Context; // its decode handle: the batch thread's only
    CConversionTask CurrentTask;            // the batch thread's copy of the task
    UniqueFd OutputFile; // the destination, created by the batch thread for the writer to take
    std::shared_ptr<const AudioTags> Tags; // the source's, for the writer to carry; null for none

    CConversionTask& Task() { return CurrentTask; }
};
