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
                          OpenBatch(*run);
                          if (!ConvertInWorkers(*run, workers))
                              ConvertTasksInTurn(run, context);
                      });
}
