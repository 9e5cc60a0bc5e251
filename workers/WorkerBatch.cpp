#include "WorkerBatch.h"

#include "BatchRun.h"
#include "ParallelBatch.h"
#include "ThisProcess.h"

bool StartBatchInWorkers(const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context,
                         const FilesAtOnceBatch& batch)
{
    const int files = FilesAtOnceFor(batch.FilesAtOnce, run->Tasks.size(), run->Settings.EncoderThreads, AvailableCores());
    if (files <= 1)
        return StartBatch(run, context);
    WorkerBatch workers;
    workers.Jobs = files;
    workers.CancelGrace = batch.CancelGrace;
    workers.Program = batch.Program;
    return StartBatch(run, context,
                      [workers](const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context) {
                          // The workers start during the pause before the first file;
                          // then the batch opens as OpenBatch opens it.
                          WorkerBatch batch = workers;
                          batch.StartDelay = run->BatchStartDelay;
                          batch.BeforeFirstFile = [&run] { OpenBatch(*run, run->BatchStartDelay); };
                          if (ConvertInWorkers(*run, batch))
                              return;
                          // No worker could be started, before any of the pause went by.
                          OpenBatch(*run);
                          ConvertTasksInTurn(run, context);
                      });
}
