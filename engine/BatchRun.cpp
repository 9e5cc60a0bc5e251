#include "BatchRun.h"

#include "FileConverter.h"
#include "FolderTree.h"
#include "PathChecks.h"
#include "ProgressClock.h"
#include "Tick.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits for one of the file's worker threads while its stage keeps moving samples
// through its rings (moved() grows) or the run is paused. One that goes WorkerWait
// without either is given up: Running is cleared so it stops at its next check, and it
// keeps only what its job owns.
void WaitForWorker(ConversionRun& run, WorkerThread& thread, const char* stage,
                   const std::function<std::uint64_t()>& moved)
{
    if (!thread.Started())
        return;
    constexpr std::uint32_t LookEvery = 50;
    std::uint64_t last = moved();
    std::uint32_t idle = 0;
    std::uint32_t before = GetTickCount();
    while (!thread.WaitFor(std::min(LookEvery, run.WorkerWait))) {
        const std::uint32_t now = GetTickCount();
        const std::uint64_t current = moved();
        if (current != last)
            idle = 0;
        else if (!run.Paused.IsSet())
            idle += now - before;
        last = current;
        before = now;
        if (idle >= run.WorkerWait) {
            if (run.Running.IsSet())
                run.PostLogf(LogError, LogText::WorkerGivenUp, stage, run.WorkerWait);
            run.Fail();
            thread.Reset();
            return;
        }
    }
}

// The output of a file that did not convert, as long as its name still holds the file
// this batch created. A failed file's goes: cut short, it could pass for a whole one. A
// cancelled file's stays, shorter, unless nothing was written to it. Only the removal
// of something written is worth a line.
void RemoveUnfinishedOutput(ConversionRun& run, const std::string& path, const struct stat& created)
{
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != created.st_dev || now.st_ino != created.st_ino)
        return;
    if (run.Outcome() != BatchEnd::Failed && now.st_size > 0)
        return;
    if (::unlink(path.c_str()) == 0 && now.st_size > 0)
        run.PostLogf(LogWarning, LogText::FailedOutputRemoved, path.c_str());
}

void RunBatch(const std::shared_ptr<ConversionRun>& runPointer, const std::shared_ptr<EngineContext>& context)
{
    ConversionRun& run = *runPointer;
    Sleep(run.BatchStartDelay);
    run.StartLogTimer(1000);
    const std::uint32_t batchStart = GetTickCount();
    run.BatchStartTick = batchStart;
    run.CurrentIndex = 0;
    const auto taskCount = static_cast<std::int32_t>(run.Tasks.size());

    while (run.CurrentIndex < taskCount && run.Running.IsSet()) {
        const std::int32_t index = run.CurrentIndex;
        run.PostLog(LogInfo, LogText::Separator);
        const std::uint32_t fileStart = GetTickCount();
        run.SetTitle(FormatLine("Converting %d/%d", index + 1, taskCount));

        auto job = std::make_shared<FileJob>();
        job->ActiveConvProg = runPointer;
        job->Context = context;
        job->CurrentTask = run.Tasks[static_cast<std::size_t>(index)];
        CConversionTask& task = job->CurrentTask;

        const auto slash = task.DestPath.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string(".")
                                 : slash == 0                 ? std::string("/")
                                                              : task.DestPath.substr(0, slash);
        if (!IsFolder(folder) && !CreateFolderTree(folder)) {
            const int error = errno;
            run.PostLogf(LogError, LogText::FailCreateFolder, folder.c_str());
            run.PostReason(ReasonText::CannotCreateFolder, folder.c_str(), SystemErrorText(error).c_str());
            run.Fail();
            break;
        }
        // The writer writes through the file created here; when it cannot be created the
        // writer tries once more and reports why.
        ReservedOutput output = ReserveOutput(task.DestPath);
        task.DestPath = output.Path;
        struct stat created {};
        const bool reserved = output.File && ::fstat(output.File.Get(), &created) == 0;
        job->OutputFile = std::move(output.File);

        run.SetSourceAndDestination(task.SourcePath, task.DestPath);
        run.PostLog(LogInfo, LogText::StartTask);
        run.PostLogf(LogInfo, LogText::Source, task.SourcePath.c_str());
        run.PostLogf(LogInfo, LogText::Destination, task.DestPath.c_str());

        run.FileDone = 0;
        run.FileSeconds = 0.0f;
        run.FileStartTick = GetTickCount();
        job->Rings = context->RingsForNextFile();

        if (ConvertFile(job) == 0)
            run.Fail();
        const SampleRings& rings = *job->Rings;
        const auto encoded = [&] { return rings.Encoded.load(std::memory_order_relaxed); };
        if (task.UseEffects.IsSet())
            WaitForWorker(run, run.EffectsThread, "effects",
                          [&] { return rings.DecodedRing.Taken() + rings.ProcessedRing.Written() + encoded(); });
        WaitForWorker(run, run.EncoderThread, "encoder", [&] { return task.EncoderRing->Taken() + encoded(); });

        if (run.Running.IsSet()) {
            const float elapsed = SecondsBetween(fileStart, GetTickCount());
            run.PostLogf(LogInfo, LogText::TimeElapsed, elapsed, Speed(run.FileSeconds, elapsed));
            run.PostLog(LogInfo, LogText::StatusOk);
        } else {
            if (reserved)
                RemoveUnfinishedOutput(run, task.DestPath, created);
            run.PostLog(LogError, LogText::StatusError);
        }
        run.CurrentIndex = index + 1;
    }

    if (run.Running.IsSet()) {
        if (taskCount > 1) {
            const float total = SecondsBetween(batchStart, GetTickCount());
            run.PostLog(LogInfo, LogText::Separator);
            run.PostLogf(LogInfo, LogText::TotalTime, total, Speed(run.OverallSeconds, total));
        }
        run.PostFinished();
    }
}

} // namespace

bool StartBatch(const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context)
{
    if (run->BatchThread.Alive())
        return false; // the run's hooks belong to the batch still running
    if (!context->ClaimForBatch()) {
        run->PostLog(LogError, LogText::EngineBusy);
        run->PostBatchEnded(BatchEnd::Failed);
        return false;
    }
    run->FileDone = 0;
    run->OverallDone = 0;
    run->FileSeconds = 0.0f;
    run->OverallSeconds = 0.0f;
    run->ClearOutcome();
    run->Running.Set();
    try {
        run->BatchThread.Start([run, context] {
            try {
                RunBatch(run, context);
            } catch (...) {
                // Only memory can run out here; the batch stops as after a failed file.
                run->Fail();
                run->PostLog(LogError, LogText::StatusError);
            }
            context->ReleaseFromBatch();
            run->PostBatchEnded(run->Outcome());
        });
    } catch (...) {
        // No thread could be made: the batch failed before it began.
        run->Running.Clear();
        context->ReleaseFromBatch();
        run->PostLog(LogError, LogText::StatusError);
        run->PostBatchEnded(BatchEnd::Failed);
        return false;
    }
    return true;
}
