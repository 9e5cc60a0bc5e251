#pragma once

#include "ConversionRun.h"

#include <cstdint>
#include <functional>
#include <string>

// How a batch in worker processes runs, besides its run's tasks and settings.
struct WorkerBatch {
    int Jobs = 1; // files at once, at most
    // Queues one more task into the run's Tasks (false once there is none): the batch
    // calls it until then, between looks at the workers and whenever a worker waits for
    // a file, so files convert while later inputs are still being probed. None: the
    // run's Tasks are the whole batch.
    std::function<bool()> QueueMore;
    // Called about every 100 ms, after the progress has been reported: a terminal redraws
    // its progress line.
    std::function<void()> Tick;
    // The host's pause before the first file, in milliseconds. The workers start during
    // it one after another, each once the one before is ready, so that their start-ups
    // leave a core to the host; whatever is not started when it ends starts at once.
    std::uint32_t StartDelay = 0;
    // Called once the pause is over, before the first file goes to a worker.
    std::function<void()> BeforeFirstFile;
    // How long a worker has to end its file after a cancel before it is killed.
    std::uint32_t CancelGrace = 5000;
    // The program started as a worker with FileWorkerArgument; empty: this one.
    std::string Program;
};

// Converts the run's Tasks in up to Jobs worker processes at once (FileWorker.h), the run
// reporting what they say as its own batch would: each file's lines whole and in queue
// order, after every file the total line (for more than one) and the finished notice.
// The run's face is the earliest unfinished file: its title "Converting %d/%d", source
// and destination, start tick, percentage and seconds written; the batch's percentage
// and seconds count every file's written audio. Files start in queue order, each once
// the one before has reserved its destination, so every file gets the name it gets in a
// batch of one file at a time. A failed file lets the files being converted finish and
// starts no other, unless the settings say KeepGoing; each file is counted once in the
// run's FilesConverted, FilesFailed or FilesCancelled. The caller sets the run's Running
// first. Paused idles every worker's writers until it is cleared; clearing Running
// (Cancel) cancels every file being converted, and a worker that has not answered
// CancelGrace later is killed. Every worker has ended and been reaped on return. The
// output of a worker that ended abnormally is removed (or said to remain). Workers whose
// encoder threads are automatic share the cores between them. On return the run's
// Outcome says how the batch ended; the caller posts the terminal notice. False when no
// worker could be started: nothing was converted then. The run's Tasks must hold at
// least Jobs tasks (or all there are) when it is called.
bool ConvertInWorkers(ConversionRun& run, WorkerBatch batch);

// Files at once for a batch of tasks: as asked (0 = one per core), but never more than
// the tasks, nor more than the cores hold with the encoder threads each file is given
// (0 = automatic: the cores are shared out).
int FilesAtOnceFor(int asked, std::size_t tasks, std::int32_t encoderThreads, int cores);
