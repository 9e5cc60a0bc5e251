#pragma once

#include "ConversionRun.h"
#include "EngineContext.h"
#include "OutputName.h"

#include <functional>
#include <memory>
#include <string>

// Starts the batch thread on the run's BatchThread: it converts the run's Tasks one
// after another until one fails or the host cancels, writing the conversion log and the
// window's title and fields, counting each file once (FilesConverted, FilesFailed,
// FilesCancelled), and ends with the terminal notice (ConversionRun.h). A batch that goes
// through to its last task posts the finished notice; one that a failed file stops says
// so in a last LogError line with the files it leaves (SayWhenStopped). With the setting
// KeepGoing a failed file stops only itself, unless one of its stages had to be given up
// (it may still be running). The caller has made the run with its
// settings and queued the tasks; this resets the counters and sets Running. The batch
// thread and the file's threads share the run and the context with the caller. Each
// output is created before its file converts and never replaces a file; the output of a
// file that fails (Fail) is removed, with a LogWarning line when it held anything, while
// a cancelled file's output stays.
//
// One batch thread at a time per context and per run, or false: while the batch thread
// of an earlier run is still alive on the context (given up by a bounded wait, say),
// nothing is started and the refusal's log line and the terminal notice Failed are
// delivered on the calling thread; the same, with "Converting status: ERROR.", when no
// thread can be made. A run whose own batch thread is still alive is refused without a
// report: its hooks belong to that batch.
bool StartBatch(const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context);

// The same start with another body for the batch thread, which StartBatch's rules bind
// as they bind its own: it converts the run's Tasks, counts each file once and leaves
// the run's Outcome as the batch ended; the terminal notice follows it.
using BatchBody = std::function<void(const std::shared_ptr<ConversionRun>&, const std::shared_ptr<EngineContext>&)>;
bool StartBatch(const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context,
                BatchBody body);

// The parts of the batch thread's own body. OpenBatch: the pause before the first file
// (BatchStartDelay, less what of it the caller has waited already), then the window's
// log timer. ConvertTasksInTurn: the Tasks one after another on the calling thread, as
// described above.
void OpenBatch(ConversionRun& run, std::uint32_t waited = 0);
void ConvertTasksInTurn(const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context);
