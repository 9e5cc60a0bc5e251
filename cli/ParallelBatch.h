#pragma once

#include "TerminalRun.h"

#include <functional>

// Converts the run's Tasks in up to jobs worker processes at once (FileWorker.h), the run
// printing what they report as its own batch would: each file's lines whole and in queue
// order, after every file the total line (for more than one) and the finished notice,
// then OnBatchEnded. Files start in queue order, each once the one before has reserved
// its destination, so every file gets the name it gets in a batch of one file at a time.
// A failed file lets the files being converted finish and starts no other, unless the
// settings say KeepGoing; each file is counted once in the run's FilesConverted,
// FilesFailed or FilesCancelled. The caller sets the run's Running first; clearing it
// (Ctrl-C) cancels every file being converted, and a worker that has not answered
// CancelGrace later is killed. The output of a worker that ended abnormally is removed
// (or said to remain). Workers whose encoder threads are automatic share the cores
// between them. False when no worker could be started: nothing was converted then.
// queueMore, when given, queues one more task into the run's Tasks (false once there is
// none): the batch calls it until then, between looks at the workers and whenever a
// worker waits for a file, so files convert while later inputs are still being probed.
// The run's Tasks must hold at least jobs tasks (or all there are) when it is called.
bool ConvertInWorkers(TerminalRun& run, int jobs, std::function<bool()> queueMore = {});

inline constexpr unsigned CancelGraceMilliseconds = 5000;
