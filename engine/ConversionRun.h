#pragma once

#include "ConversionSettings.h"
#include "ConversionTask.h"
#include "LogLines.h"
#include "SharedFlag.h"
#include "WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The run object of one batch: the state the engine's threads share with whoever runs
// the batch (the progress window, the command-line converter, tests), and the hooks
// through which the engine reports to it.
//
// Contract:
// - Always owned by a std::shared_ptr. The batch thread and each worker thread hold one,
//   so a worker that outlives its bounded wait never touches a freed run object.
// - Running is set by the owner before the batch starts. The owner clears it to cancel;
//   any engine thread clears it on a fatal error. Every engine loop checks it and ends;
//   once it is clear the batch converts nothing more.
// - Paused is set and cleared by the owner. Only the writers idle (100 ms between
//   checks); the rings then fill and stall the effects chain and the decoder.
// - Tasks, BatchTotal, BatchSeconds and Settings are filled before the batch thread
//   starts and not changed while it runs.
// - FileDone, OverallDone, FileSeconds and OverallSeconds are written by the current
//   file's encoder thread and reset by the batch thread between files; anyone may read.
// - The hooks are called on engine threads, any of them at any time during the batch.
//   They must be cheap. A report that cannot be delivered is dropped: the public
//   wrappers below swallow every failure of a hook. A synchronous progress report
//   (wait = true) returns once delivered and must not wait on a thread that is itself
//   waiting for the engine.
class ConversionRun {
public:
    ConversionRun() = default;
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;
    virtual ~ConversionRun() = default;

    SharedFlag Running;
    SharedFlag Paused;

    std::atomic<std::uint64_t> FileDone{0};
    std::atomic<std::uint64_t> OverallDone{0};
    std::uint64_t BatchTotal = 0;
    std::atomic<float> FileSeconds{0.0f};
    std::atomic<float> OverallSeconds{0.0f};
    float BatchSeconds = 0.0f;
    std::atomic<std::int32_t> CurrentIndex{0};

    std::vector<CConversionTask> Tasks;
    ConversionSettings Settings; // the output settings the batch was queued with

    WorkerThread BatchThread;
    WorkerThread EncoderThread;
    WorkerThread EffectsThread;

    std::atomic<std::uint32_t> FileStartTick{0};
    std::atomic<std::uint32_t> BatchStartTick{0};

    // The batch thread's pause before its first file, so that a window is up before the
    // first log line arrives; runs without a window set 0.
    std::uint32_t BatchStartDelay = 500;
    // The longest wait for a file's effects and encoder threads once decoding has ended.
    std::uint32_t WorkerWait = 10000;

    // A log line.
    void PostLog(LogLevel level, const std::string& line) noexcept;
    void PostLogf(LogLevel level, const char* format, ...) noexcept
        __attribute__((format(printf, 3, 4)));
    // Two percentages; wait = the file's last report (see the contract above).
    void ReportProgress(float filePercent, float batchPercent, bool wait) noexcept;
    // The batch ended successfully.
    void PostFinished() noexcept;
    void SetTitle(const std::string& title) noexcept;
    void SetSourceAndDestination(const std::string& source, const std::string& destination) noexcept;
    // Starts the window's periodic log-column timer.
    void StartLogTimer(std::uint32_t periodMilliseconds) noexcept;
    // A modal error message, shown by the owner on its own thread.
    void ShowErrorBox(const std::string& text) noexcept;

    // Adds n written samples of the task to the progress counters.
    void CountWritten(const CConversionTask& task, std::uint64_t samples) noexcept;
    // Reports the current file's and the batch's percentages from the counters.
    void ReportCounters(const CConversionTask& task, bool wait) noexcept;

protected:
    virtual void OnLog(LogLevel level, const std::string& line) = 0;
    virtual void OnProgress(float filePercent, float batchPercent, bool wait) = 0;
    virtual void OnFinished() = 0;
    virtual void OnTitle(const std::string&) {}
    virtual void OnSourceAndDestination(const std::string&, const std::string&) {}
    virtual void OnLogTimer(std::uint32_t) {}
    virtual void OnErrorBox(const std::string&) {}
};

// done × 100 / total as a float; 0 when total is 0.
float Percent(std::uint64_t done, std::uint64_t total);
