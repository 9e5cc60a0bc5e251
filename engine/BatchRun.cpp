#include "BatchRun.h"

#include "AudioFormat.h"
#include "FileConverter.h"
#include "FolderTree.h"
#include "LoudnessMeter.h"
#include "PathChecks.h"
#include "ProgressClock.h"
#include "SampleGain.h"
#include "TagWriter.h"
#include "Tick.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits for one of the file's worker threads while its stage keeps moving samples
// through its rings (moved() grows) or the run is paused. One that goes WorkerWait
// without either is given up: Running is cleared so it stops at its next check, and it
// keeps only what its job owns. True when the thread ended (or never started).
bool WaitForWorker(ConversionRun& run, WorkerThread& thread, const char* stage,
                   const std::function<std::uint64_t()>& moved)
{
    if (!thread.Started())
        return true;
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
            return false;
        }
    }
    return true;
}

// Whether path still names the file created as created.
bool StillNames(const std::string& path, const struct stat& created, struct stat& now)
{
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == created.st_dev && now.st_ino == created.st_ino;
}

// The output of a file that did not convert, as long as its name still holds the file
// this batch created. A failed file's goes: cut short, it could pass for a whole one. A
// cancelled file's stays, shorter, unless nothing was written to it. Only the removal
// of something written is worth a line, which names the output the file was meant to be.
// True when it went.
bool RemoveUnfinishedOutput(ConversionRun& run, const std::string& path, const struct stat& created,
                            const std::string& named)
{
    struct stat now {};
    if (!StillNames(path, created, now))
        return true;
    if (run.Outcome() != BatchEnd::Failed && now.st_size > 0)
        return false;
    if (::unlink(path.c_str()) == 0 && now.st_size > 0)
        run.PostLogf(LogWarning, LogText::FailedOutputRemoved, named.c_str());
    return true;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

enum class FileEnd { Converted, Failed, Cancelled, LeftOut };

// One file of the batch on its way through the batch thread.
struct BatchFile {
    std::shared_ptr<FileJob> Job;
    std::uint32_t StartTick = 0;
    bool Created = false;        // the output was created by this batch, as Identity
    struct stat Identity {};
    // The file is written under a hidden name of its own (Part) and gets its name only
    // when whole: a run that dies mid-file leaves nothing under the name to be trusted.
    std::string Part;            // empty when written under its name itself
    UniqueFd Written;            // the output again, for its time once the writer is done
    bool ThreadsEnded = true;    // none of its threads was given up
};

BatchFile StartFile(const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context,
                    std::int32_t index)
{
    run->PostLog(LogInfo, LogText::Separator);
    BatchFile file;
    file.StartTick = GetTickCount();
    run->FileSeconds = 0.0f; // a file that fails before converting wrote nothing
    run->SetTitle(FormatLine("Converting %d/%d", index + 1, static_cast<int>(run->Tasks.size())));
    file.Job = std::make_shared<FileJob>();
    file.Job->Run = run;
    file.Job->Context = context;
    file.Job->CurrentTask = run->Tasks[static_cast<std::size_t>(index)];
    return file;
}

// Makes the destination's folder and creates the output, which the writer then writes
// through (when it cannot be created the writer tries once more and reports why). The
// output is a hidden part file beside the first free name (or beside the older output
// it replaces), which it gets once whole (Publish). False when the folder cannot be
// made: said, and the run failed.
bool PrepareDestination(ConversionRun& run, BatchFile& file)
{
    CConversionTask& task = file.Job->CurrentTask;
    const std::string folder = FolderOf(task.DestPath);
    if (!IsFolder(folder) && !CreateFolderTree(folder)) {
        const int error = errno;
        run.PostLogf(LogError, LogText::FailCreateFolder, folder.c_str());
        run.PostReason(ReasonText::CannotCreateFolder, folder.c_str(), SystemErrorText(error).c_str());
        run.Fail();
        return false;
    }
    if (task.Existing != ReplaceOlder)
        task.DestPath = FreeOutputName(task.DestPath);
    ReservedOutput output = CreatePartFile(task.DestPath);
    if (output.File) {
        file.Part = output.Path;
    } else if (task.Existing != ReplaceOlder) {
        // Where no part file can be made, the output is made under its name, as the
        // writer would: what goes wrong is said as for any output.
        output = ReserveOutput(task.DestPath);
        task.DestPath = output.Path;
    }
    if (!output.File && task.Existing == ReplaceOlder) {
        // Never written over in place: the older output stays whole.
        const int error = errno;
        run.PostLogf(LogError, LogText::ErrorCreatingFile, task.DestPath.c_str());
        run.PostReason(ReasonText::CannotCreate, task.DestPath.c_str(), SystemErrorText(error).c_str());
        run.Fail();
        return false;
    }
    file.Created = output.File && ::fstat(output.File.Get(), &file.Identity) == 0;
    if (file.Created && run.Settings.KeepTime)
        file.Written = UniqueFd(::fcntl(output.File.Get(), F_DUPFD_CLOEXEC, 0));
    file.Job->OutputFile = std::move(output.File);
    if (file.Created)
        run.ReportOutputCreated(file.Part.empty() ? task.DestPath : file.Part, file.Identity.st_dev,
                                file.Identity.st_ino);
    return true;
}

// Gives the output its source's modification time, after its last write.
void KeepSourceTime(ConversionRun& run, const BatchFile& file)
{
    const CConversionTask& task = file.Job->CurrentTask;
    struct stat source {};
    if (!file.Written || ::stat(task.SourcePath.c_str(), &source) != 0)
        return;
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(file.Written.Get(), times) != 0)
        run.PostLogf(LogWarning, LogText::TimeNotKept, task.DestPath.c_str(), SystemErrorText(errno).c_str());
}

// Gives the whole part file the output's name: the first free one (another run may have
// taken the one the log named meanwhile), or that of the older output it replaces. False,
// said, when it cannot.
bool Publish(ConversionRun& run, BatchFile& file)
{
    CConversionTask& task = file.Job->CurrentTask;
    struct stat now {};
    if (file.Part.empty() || !StillNames(file.Part, file.Identity, now))
        return true;
    if (task.Existing == ReplaceOlder) {
        if (::rename(file.Part.c_str(), task.DestPath.c_str()) == 0) {
            run.PostLogf(LogInfo, LogText::OlderOutputReplaced, task.DestPath.c_str());
            return true;
        }
    } else if (std::string named = PublishOutput(file.Part, task.DestPath); !named.empty()) {
        if (named != task.DestPath) {
            run.PostLogf(LogInfo, LogText::OutputRenamed, task.DestPath.c_str(), named.c_str());
            task.DestPath = std::move(named);
            run.SetSourceAndDestination(task.SourcePath, task.DestPath);
        }
        return true;
    }
    const int error = errno;
    run.PostLogf(LogError, LogText::OutputNotPublished, task.DestPath.c_str(), SystemErrorText(error).c_str());
    run.PostReason(ReasonText::CannotWrite, task.DestPath.c_str(), SystemErrorText(error).c_str());
    return false;
}

void OpenFileLog(ConversionRun& run, const CConversionTask& task)
{
    run.SetSourceAndDestination(task.SourcePath, task.DestPath);
    run.PostLog(LogInfo, LogText::StartTask);
    run.PostLogf(LogInfo, LogText::Source, task.SourcePath.c_str());
    run.PostLogf(LogInfo, LogText::Destination, task.DestPath.c_str());
}

// Runs the file through its threads once (a conversion, or the loudness pass when the job
// is measuring) and waits for them.
void RunPass(ConversionRun& run, const std::shared_ptr<EngineContext>& context, BatchFile& file)
{
    file.Job->Rings = context->RingsForNextFile();
    if (ConvertFile(file.Job) == 0)
        run.Fail();
    const CConversionTask& task = file.Job->CurrentTask;
    const SampleRings& rings = *file.Job->Rings;
    const auto encoded = [&] { return rings.Encoded.load(std::memory_order_relaxed); };
    if (task.UseEffects.IsSet())
        file.ThreadsEnded = WaitForWorker(run, run.EffectsThread, "effects", [&] {
            return rings.DecodedRing.Taken() + rings.ProcessedRing.Written() + encoded();
        });
    file.ThreadsEnded = WaitForWorker(run, run.EncoderThread, "encoder",
                                      [&] { return task.EncoderRing->Taken() + encoded(); })
                     && file.ThreadsEnded;
}

// The loudness pass: measures the processed signal, says what it found, and sets the
// gains and tags of the file's conversion. False when the file stopped meanwhile.
bool MeasureFirst(ConversionRun& run, const std::shared_ptr<EngineContext>& context, BatchFile& file)
{
    FileJob& job = *file.Job;
    job.Analysing = true;
    job.InputGain = MeasuringHeadroom;
    run.QuietWarnings = true;
    RunPass(run, context, file);
    run.QuietWarnings = false;
    job.Analysing = false;
    job.InputGain = 1.0;
    if (!run.Running.IsSet() || !file.ThreadsEnded)
        return false;

    const LoudnessPlan plan = PlanLoudness(run.Settings, job.Loudness);
    for (const std::string& line : LoudnessLines(run.Settings, job.Loudness, plan))
        run.PostLog(LogInfo, line);
    // Attenuation goes in at the chain's input, leaving the filters room for the peaks
    // they raise; a boost goes in at its end, where the measure vouches for the peaks.
    const double gain = DbGain(plan.GainDb);
    job.InputGain = std::min(gain, 1.0);
    job.OutputGain = gain > 1.0 ? gain : 1.0;
    job.Tags = TagsWithLoudness(job.Tags, run.Settings, job.Loudness, plan);
    if (run.Settings.ReplayGain && plan.What == LoudnessPlan::Kind::Normal && job.Tags) {
        // The encoder's file is measured once written; other outputs are what was measured.
        if (job.CurrentTask.OutputFormat == Mp3)
            job.RetagReplayGain = true;
        else
            run.PostLog(LogInfo, ReplayGainLine(*job.Tags));
    }
    job.ClippedSamples = 0;
    job.PeakMagnitude = 0;
    return true;
}

// Converts the file, measuring it first where the settings ask, and waits for its threads.
void ConvertAndWait(ConversionRun& run, const std::shared_ptr<EngineContext>& context, BatchFile& file)
{
    run.FileDone = 0;
    run.FileSeconds = 0.0f;
    run.FileStartTick = GetTickCount();
    if (MeasuresLoudness(run.Settings) && !MeasureFirst(run, context, file))
        return;
    RunPass(run, context, file);
}

FileEnd CloseFileLog(ConversionRun& run, BatchFile& file)
{
    if (const std::uint64_t clipped = file.Job->ClippedSamples.load(); clipped > 0)
        run.PostLogf(LogWarning, LogText::Clipped, static_cast<unsigned long long>(clipped),
                     MagnitudeDb(file.Job->PeakMagnitude.load()));
    // Only a file whose threads all ended is done writing.
    if (file.ThreadsEnded && run.Settings.KeepTime && run.Running.IsSet())
        KeepSourceTime(run, file);
    if (file.ThreadsEnded && run.Running.IsSet() && !Publish(run, file))
        run.Fail();
    if (run.Running.IsSet()) {
        const float elapsed = SecondsBetween(file.StartTick, GetTickCount());
        run.PostLogf(LogInfo, LogText::TimeElapsed, elapsed, Speed(run.FileSeconds, elapsed));
        run.PostLog(LogInfo, LogText::StatusOk);
        return FileEnd::Converted;
    }
    const std::string& named = file.Job->CurrentTask.DestPath;
    // A cancelled file's shorter output stays under its name, as a file written there
    // would; but never in place of a whole older one.
    if (file.Created
        && !RemoveUnfinishedOutput(run, file.Part.empty() ? named : file.Part, file.Identity, named)) {
        struct stat now {};
        if (file.Job->CurrentTask.Existing == ReplaceOlder || !file.ThreadsEnded) {
            if (StillNames(file.Part, file.Identity, now))
                ::unlink(file.Part.c_str());
        } else {
            if (run.Settings.KeepTime)
                KeepSourceTime(run, file);
            Publish(run, file);
        }
    }
    run.PostLog(LogError, LogText::StatusError);
    return run.Outcome() == BatchEnd::Failed ? FileEnd::Failed : FileEnd::Cancelled;
}

FileEnd ConvertTask(const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context,
                    BatchFile& file)
{
    if (LeftOut(file.Job->CurrentTask.Existing)) {
        const CConversionTask& task = file.Job->CurrentTask;
        OpenFileLog(*run, task);
        run->PostLogf(LogInfo, task.Existing == LeaveOutExisting ? LogText::OutputExists : LogText::OutputUpToDate,
                      task.DestPath.c_str());
        return FileEnd::LeftOut;
    }
    if (!PrepareDestination(*run, file))
        return FileEnd::Failed;
    OpenFileLog(*run, file.Job->CurrentTask);
    file.Job->Tags = TagsToCarry(*run, file.Job->CurrentTask.SourcePath);
    ConvertAndWait(*run, context, file);
    return CloseFileLog(*run, file);
}

void Count(ConversionRun& run, FileEnd end)
{
    switch (end) {
    case FileEnd::Converted:
        ++run.FilesConverted;
        break;
    case FileEnd::Failed:
        ++run.FilesFailed;
        break;
    case FileEnd::Cancelled:
        ++run.FilesCancelled;
        break;
    case FileEnd::LeftOut:
        ++run.FilesLeftOut;
        break;
    }
}

BatchEnd BatchEndOf(FileEnd end)
{
    return end == FileEnd::Converted || end == FileEnd::LeftOut ? BatchEnd::Finished
         : end == FileEnd::Failed                                ? BatchEnd::Failed
                                                                 : BatchEnd::Cancelled;
}

// The total line and the finished notice after a batch that went through to its end;
// after one that a failure stopped, how many files it left.
void EndBatch(ConversionRun& run, std::uint32_t batchStart)
{
    const auto taskCount = static_cast<int>(run.Tasks.size());
    if (run.Running.IsSet()) {
        if (taskCount > 1) {
            const float total = SecondsBetween(batchStart, GetTickCount());
            run.PostLog(LogInfo, LogText::Separator);
            run.PostLogf(LogInfo, LogText::TotalTime, total, Speed(run.OverallSeconds, total));
        }
        run.PostFinished();
    } else if (run.Outcome() == BatchEnd::Failed && run.SayWhenStopped) {
        run.PostLogf(LogError, LogText::BatchStopped,
                     taskCount - run.FilesConverted.load() - run.FilesLeftOut.load(), taskCount);
    }
}

} // namespace

void OpenBatch(ConversionRun& run, std::uint32_t waited)
{
    if (waited < run.BatchStartDelay)
        Sleep(run.BatchStartDelay - waited);
    run.StartLogTimer(1000);
}

void ConvertTasksInTurn(const std::shared_ptr<ConversionRun>& runPointer, const std::shared_ptr<EngineContext>& context)
{
    ConversionRun& run = *runPointer;
    const std::uint32_t batchStart = GetTickCount();
    run.BatchStartTick = batchStart;
    run.CurrentIndex = 0;
    const auto taskCount = static_cast<std::int32_t>(run.Tasks.size());

    while (run.CurrentIndex < taskCount && run.Running.IsSet()) {
        const std::int32_t index = run.CurrentIndex;
        BatchFile file = StartFile(runPointer, context, index);
        const FileEnd end = ConvertTask(runPointer, context, file);
        Count(run, end);
        run.PostFileEnded({static_cast<std::size_t>(index), BatchEndOf(end), run.FileSeconds.load(),
                           SecondsBetween(file.StartTick, GetTickCount()), file.Job->ClippedSamples.load(),
                           end == FileEnd::LeftOut});
        run.CurrentIndex = index + 1;
        // A file whose stage was given up may still touch the run: nothing goes on then.
        if (end == FileEnd::Failed && run.Settings.KeepGoing && file.ThreadsEnded)
            run.GoOnAfterFailure();
    }
    EndBatch(run, batchStart);
}

bool StartBatch(const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context)
{
    return StartBatch(run, context, [](const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context) {
        OpenBatch(*run);
        ConvertTasksInTurn(run, context);
    });
}

bool StartBatch(const std::shared_ptr<ConversionRun>& run, const std::shared_ptr<EngineContext>& context,
                BatchBody body)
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
    run->FilesConverted = 0;
    run->FilesFailed = 0;
    run->FilesCancelled = 0;
    run->FilesLeftOut = 0;
    run->ClearOutcome();
    run->Running.Set();
    try {
        run->BatchThread.Start([run, context, body = std::move(body)] {
            try {
                body(run, context);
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
