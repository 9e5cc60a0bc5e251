#pragma once

#include "ConversionRun.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class RunReport;

// The command-line converter's run object: log lines go to the log stream, stdout unless
// the report takes it (errors and warnings to stderr), and on a terminal one progress line
// is redrawn in place below the log. With a report, each file's end is written into it.
class TerminalRun : public ConversionRun {
public:
    TerminalRun(ConversionSettings settings, bool quiet, std::FILE* log, RunReport* report = nullptr);

    // Redraws the progress line from the latest report; called periodically by main.
    void DrawProgress();
    // Removes the progress line before the program's last words.
    void ClearProgress();

    std::FILE* Log() const { return log_; }
    bool Warned() const;   // a warning line was logged: a file was not converted whole

    // How the queued files ended, each counted once (FilesConverted, ...); before a batch,
    // every file counts as not started.
    struct Tally {
        std::size_t Converted = 0;
        std::size_t InPart = 0;     // of the converted: a warning said a part was left out
        std::size_t Clipped = 0;    // files whose samples were cut off at full scale
        std::size_t Failed = 0;
        std::size_t Cancelled = 0;  // cut short by a stop
        std::size_t NotStarted = 0; // behind a failure or a stop
    };
    Tally Count() const;

protected:
    void OnLog(LogLevel level, const std::string& line) override;
    void OnProgress(float filePercent, float batchPercent, bool wait) override;
    void OnFinished() override;
    void OnBatchEnded(BatchEnd) override {}
    void OnReason(const std::string& text) override;
    void OnSourceAndDestination(const std::string& source, const std::string& destination) override;
    void OnFileEnded(const FileEnding& ending) override;

private:
    void ClearLineLocked();
    // A line on stdout, a problem on stderr; in quiet mode problems only. Holds the lock.
    void Print(LogLevel level, const std::string& line);

    const bool quiet_;
    std::FILE* const log_;
    const bool showProgress_;
    RunReport* const report_;
    mutable std::mutex mutex_;
    float filePercent_ = 0;
    float batchPercent_ = 0;
    bool lineShown_ = false;
    bool warned_ = false;
    bool fileWarned_ = false; // since the current file's separator
    std::size_t inPart_ = 0;
    std::size_t clipped_ = 0;
    // What the log said of the file being converted, for the report.
    struct FileRecord {
        std::string Output;
        std::vector<std::string> Warnings;
        std::vector<std::string> Errors;
        std::vector<std::string> Reasons;
    } file_;
};
