#pragma once

#include "ConversionRun.h"
#include "EngineContext.h"

#include <cstdint>
#include <memory>
#include <string>

// A batch thread that converts several files at once in worker processes, on the same
// coordinator orlenza-convert -j uses (ParallelBatch.h), for a host that talks to the
// engine through its run only, as the progress window does.
struct FilesAtOnceBatch {
    int FilesAtOnce = 0;             // as the setting says: 0 = one per core, 1 = one after another
    std::uint32_t CancelGrace = 500; // a worker's time to end its file after Cancel before it is killed
    std::string Program;             // started with FileWorkerArgument; empty: this program
};

// Starts the run's batch as StartBatch does (BatchRun.h): the same pause before the
// first file, the log timer, counters, lines, notices and refusals. With more than one
// file at once (FilesAtOnceFor) and more than one task, the batch thread coordinates
// that many worker processes; else, or when no worker can be started, it converts the
// tasks one after another itself, exactly as StartBatch would. Every worker has ended
// and been reaped before the terminal notice.
bool StartBatchInWorkers(const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context,
                         const FilesAtOnceBatch& batch);
