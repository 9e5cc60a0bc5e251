#pragma once

#include "ConversionRun.h"
#include "ConversionTask.h"
#include "RingBuffer.h"

#include <memory>

struct mpg123_handle_struct;
typedef struct mpg123_handle_struct mpg123_handle;

// Everything the three threads of one file share. Each thread holds the job through a
// shared pointer, so one that outlives its bounded wait still owns what it touches.
struct FileJob {
    std::shared_ptr<ConversionRun> ActiveConvProg;
    std::shared_ptr<SampleRings> Rings;
    mpg123_handle* DecodeHandle = nullptr; // used by the batch thread only
    CConversionTask CurrentTask;           // the batch thread's copy of the task

    ConversionRun& Run() const { return *ActiveConvProg; }
    CConversionTask& Task() { return CurrentTask; }
};
