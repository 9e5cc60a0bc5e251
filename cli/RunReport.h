#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// How an input ended, as the report names it.
enum class InputStatus { Converted, Partial, Skipped, Failed, Cancelled, NotStarted };

struct InputResult {
    std::string Source;                // the path, as bytes
    InputStatus Status = InputStatus::NotStarted;
    std::optional<std::string> Output; // the output file, when one is there
    std::string Reason;                // the log's text; none when empty
    double AudioSeconds = 0;
    double WallSeconds = 0;
    std::vector<std::string> Warnings;
};

// An input that ended as said, with nothing more to tell.
InputResult EndedInput(std::string source, InputStatus status, std::string reason = {});

// The --report file: JSON Lines, one object per input in the order the inputs were
// named, each written as soon as it and every input before it have ended (so a run that
// is killed leaves the lines of what ended), then one summary object. Inputs are added
// in that order, queued ones by their task's index. Callable from any thread.
class RunReport {
public:
    // "-" is standard output. Nothing, and the system's reason, when it cannot be created.
    static std::unique_ptr<RunReport> Open(const std::string& path, std::string& error);
    // A report that writes nothing, for a run without --report.
    static std::unique_ptr<RunReport> None();
    ~RunReport();
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // An input that ended without being queued (skipped, or never reached).
    void Add(InputResult result);
    // The next queued input: task 0, 1, ... in the order of the calls.
    void Queue(const std::string& source);
    void TaskEnded(std::size_t task, InputResult result);
    // Writes the inputs that never ended as not started, with the reason, then the summary.
    void Finish(const std::string& notStartedReason, double wallSeconds, int exitStatus);

    // The first write that failed, with the system's reason; empty while all went well.
    std::string Problem() const;

private:
    RunReport(std::FILE* file, std::string path, bool own);
    void WriteEndedLocked();
    void WriteLocked(const std::string& line);

    struct Entry {
        InputResult Result;
        bool Ended = false;
    };

    mutable std::mutex mutex_;
    std::FILE* const file_; // none for None()
    const std::string path_;
    const bool own_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> taskEntries_;
    std::size_t written_ = 0;
    std::size_t counts_[6] = {};
    double audioSeconds_ = 0;
    std::string problem_;
};
