#pragma once

#include "ConversionSettings.h"
#include "ConversionTask.h"
#include "LogLines.h"
#include "SharedFlag.h"
#include "WorkerThread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How a batch ended, as its terminal notice says.
enum class BatchEnd {
    Finished,  // the batch went through to its last task; OnFinished came first
    Failed,    // a failure in the engine stopped the batch, or StartBatch refused it
    Cancelled, // the host cancelled it
};

// How one task of a batch ended.
struct FileEnding {
    std::size_t Index = 0; // in Tasks
    BatchEnd End = BatchEnd::Failed;
    float AudioSeconds = 0;
    float WallSeconds = 0;
    std::uint64_t ClippedSamples = 0; // cut off at full scale after decoding
    bool LeftOut = false; // End Finished: not converted, as its output exists (CConversionTask::Existing)
};

// What the engine reports while a batch runs. A run object receives the reports itself,
// or forwards them to a receiver that it does not own (ForwardingRun.h). Either way the
// rules are those of the hooks in ConversionRun's contract below.
class RunReceiver {
public:
    virtual ~RunReceiver() = default;

    virtual void OnLog(LogLevel level, const std::string& line) = 0;
    virtual void OnProgress(float filePercent, float batchPercent, bool wait) = 0;
    // Every task was converted; OnBatchEnded(Finished) follows.
    virtual void OnFinished() = 0;
    // The batch thread's last call: once for every StartBatch.
    virtual void OnBatchEnded(BatchEnd end) = 0;
    virtual void OnTitle(const std::string&) {}
    // The current task's output was created by this batch under that name (its identity as
    // lstat gives it, to tell it from a file that takes the name later). Comes before
    // OnSourceAndDestination, and only when the output could be created.
    virtual void OnOutputCreated(const std::string&, std::uint64_t /*device*/, std::uint64_t /*inode*/) {}
    virtual void OnSourceAndDestination(const std::string&, const std::string&) {}
    // Starts the window's periodic log-column timer.
    virtual void OnLogTimer(std::uint32_t) {}
    // A modal error message, shown by the host on its own thread.
    virtual void OnErrorBox(const std::string&) {}
    // Why the error line just logged happened, naming the file (ReasonText): for a host
    // that can say more than the log's own lines, as orlenza-convert does on stderr.
    virtual void OnReason(const std::string&) {}
    // A task of the batch has ended, after its last log line: how (Finished when it was
    // converted), the seconds of audio written and the seconds it took.
    virtual void OnFileEnded(const FileEnding&) {}
};

// The run object of one batch: the state the engine's threads share with the host that
// runs the batch (the progress window, orlenza-convert, tests), and the hooks through
// which the engine reports to it. The host makes it with the batch's output settings,
// queues the tasks with BuildTask and calls StartBatch (BatchRun.h).
//
// Ownership
// - A run object is always owned by a std::shared_ptr. The batch thread and each worker
//   thread hold one, so the host may let go of its own at any moment, mid-batch
//   included; the last holder frees the run, possibly on an engine thread. An object
//   that must be destroyed on its own thread, such as a window, is therefore never the
//   run itself: it receives the reports through a ForwardingRun, which it detaches
//   before it goes (ForwardingRun.h).
// - Settings are fixed when the run is made. Tasks, BatchTotal and BatchSeconds are
//   filled before StartBatch and not changed afterwards.
//
// Flags and counters
// - Running is set by StartBatch. The host calls Cancel to cancel; an engine thread calls
//   Fail on a fatal error. Every engine loop checks it and ends; once it is clear the
//   current file converts nothing more. With the setting KeepGoing the batch thread sets
//   it again after a failed file whose threads have all ended, unless the host has
//   cancelled meanwhile: a host must cancel with Cancel, never by clearing Running.
// - FilesConverted, FilesFailed, FilesCancelled and FilesLeftOut count the batch's files
//   by how they ended, each once, as the batch thread finishes with them.
// - Paused is set and cleared by the host at any time. Only the writers idle (100 ms
//   between checks); the rings then fill and stall the effects chain and the decoder.
//   Paused time never counts toward the batch thread's wait for a stalled stage, so a
//   pause of any length followed by its end finishes every file.
// - FileDone, OverallDone, FileSeconds and OverallSeconds are written by the current
//   file's encoder thread and reset by the batch thread between files; CurrentIndex,
//   FileStartTick and BatchStartTick are written by the batch thread. Anyone may read.
// - BatchThread, EffectsThread and EncoderThread may be waited on from any thread with a
//   bound (WorkerThread::WaitFor); a wait that ends in time means that thread has ended.
//
// Hooks (RunReceiver)
// - They are called on engine threads, on several at once, at any time from StartBatch
//   until the last worker has ended. Each must return promptly, and none may wait for a
//   thread that may itself be waiting for the engine: a window in its bounded Cancel
//   wait, a host joining the batch thread or detaching its receiver. A hook that throws
//   loses that one report; the engine goes on.
// - Reports made on one thread reach the hooks in the order they were made. When a
//   file's writing ends, its encoder thread makes the file's last progress report with
//   wait = true. Such a report is ordered and never dropped, and that is all: a host may
//   post it to its own thread and return at once, as it does with every other report. A
//   host whose hook does hold the sender until its own thread has handled the report
//   must go on handling reports while it waits for engine threads, and must release the
//   senders it holds before it detaches or joins, or the two wait for each other.
// - OnBatchEnded is the batch thread's last call, once for every batch (a start that is
//   refused delivers it on the caller's thread instead; BatchRun.h): Finished
//   after OnFinished (with KeepGoing, failed files may be among the batch's), Failed when
//   a failure in the engine stopped the batch, Cancelled when the host cancelled first. Every worker the batch thread waited for has
//   ended by then, but lines and the last progress report of a worker it gave up on (one
//   that made no progress for WorkerWait) may still follow the notice. Once the notice
//   has come, the engine context is free for the next batch.
class ConversionRun : protected RunReceiver {
public:
    explicit ConversionRun(ConversionSettings settings) : Settings(std::move(settings)) {}
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;
    ~ConversionRun() override = default;

    const ConversionSettings Settings; // the output settings the batch was queued with

    SharedFlag Running;
    SharedFlag Paused;

    std::atomic<std::uint64_t> FileDone{0};
    std::atomic<std::uint64_t> OverallDone{0};
    std::uint64_t BatchTotal = 0;
    std::atomic<float> FileSeconds{0.0f};
    std::atomic<float> OverallSeconds{0.0f};
    float BatchSeconds = 0.0f;
    std::atomic<std::int32_t> CurrentIndex{0};
    std::atomic<std::int32_t> FilesConverted{0};
    std::atomic<std::int32_t> FilesFailed{0};
    std::atomic<std::int32_t> FilesCancelled{0};
    std::atomic<std::int32_t> FilesLeftOut{0}; // their output exists or is up to date

    std::vector<CConversionTask> Tasks;

    WorkerThread BatchThread;
    WorkerThread EncoderThread;
    WorkerThread EffectsThread;

    std::atomic<std::uint32_t> FileStartTick{0};
    std::atomic<std::uint32_t> BatchStartTick{0};

    // The batch thread's pause before its first file, so that a window is up before the
    // first log line arrives; runs without a window set 0.
    std::uint32_t BatchStartDelay = 500;
    // How long a file's effects or encoder stage may go without moving a sample, once
    // decoding has ended, before the batch thread gives it up. Paused time does not count.
    std::uint32_t WorkerWait = 10000;
    // While set, the lines of levels below LogError are dropped: the loudness pass decodes
    // a file a first time, and the file's conversion says them. The batch thread's.
    std::atomic<bool> QuietWarnings{false};
    // A batch that a failed file stops says so in a line of its own, with the files it
    // leaves; a host that runs each file as a batch of its own says it for the whole.
    bool SayWhenStopped = true;

    // Stops the batch on the host's behalf: the terminal notice says Cancelled. Only
    // atomics: a signal handler may call it.
    void Cancel() noexcept;
    // Stops the batch after a failure in the engine: the terminal notice says Failed,
    // unless the batch had been stopped before.
    void Fail() noexcept;
    // How the batch stands: Finished while Running is set, else why it stopped.
    BatchEnd Outcome() const noexcept;
    // Forgets why an earlier batch of this run stopped; StartBatch calls it.
    void ClearOutcome() noexcept;
    // Sets Running again after a failed file, forgetting the failure, unless the host has
    // cancelled: false then. For the batch thread, once the file's threads have ended.
    bool GoOnAfterFailure() noexcept;

    // The last line of a batch that went through to its end: "Finished converting, all
    // done", or how many of its files failed.
    LogLine FinishedLine() const;

    // The hooks, each delivered without letting a failure of the host reach the engine.
    void PostLog(LogLevel level, const std::string& line) noexcept;
    void PostLogf(LogLevel level, const char* format, ...) noexcept
        __attribute__((format(printf, 3, 4)));
    void ReportProgress(float filePercent, float batchPercent, bool wait) noexcept;
    void PostFinished() noexcept;
    void PostBatchEnded(BatchEnd end) noexcept;
    void SetTitle(const std::string& title) noexcept;
    void ReportOutputCreated(const std::string& path, std::uint64_t device, std::uint64_t inode) noexcept;
    void SetSourceAndDestination(const std::string& source, const std::string& destination) noexcept;
    void StartLogTimer(std::uint32_t periodMilliseconds) noexcept;
    void ShowErrorBox(const std::string& text) noexcept;
    void PostReason(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    void PostFileEnded(const FileEnding& ending) noexcept;

    // Adds n written samples of the task to the progress counters.
    void CountWritten(const CConversionTask& task, std::uint64_t samples) noexcept;
    // Adds n samples measured by the loudness pass: progress, but no audio written.
    void CountMeasured(std::uint64_t samples) noexcept;
    // Passes each file takes: 2 when it is measured before its conversion. Progress
    // counts the samples of both against totals of that many times the samples.
    int Passes() const noexcept { return MeasuresLoudness(Settings) ? 2 : 1; }
    // Reports the current file's and the batch's percentages from the counters.
    void ReportCounters(const CConversionTask& task, bool wait) noexcept;

private:
    // Why the batch stopped: a failure, the host's cancel, or both (the failure first).
    enum Stop : int { NotStopped = 0, Failed = 1, Cancelled = 2 };
    std::atomic<int> stop_{NotStopped};
};

// done × 100 / total as a float; 0 when total is 0.
float Percent(std::uint64_t done, std::uint64_t total);
