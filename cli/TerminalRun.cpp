/*
 * Carries out the command-line run's callbacks under one mutex. Each log line is first sorted:
 * clipping warnings are only counted, while other warnings and error lines go into a record of the
 * current file. The line is then printed, with problems going to stderr and the rest to the log
 * stream, after any progress line is erased. That record, with OnReason's texts and
 * OnSourceAndDestination's output path, is moved out by OnFileEnded and turned into the report's
 * entry for the task's index. OnProgress only stores percentages, and DrawProgress redraws the
 * line from them and the run's shared counters.
 */
#include "TerminalRun.h"

#include "ProgressClock.h"
#include "RunReport.h"
#include "TerminalText.h"
#include "Tick.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Joins with single spaces, so {"a", "b"} gives "a b" and an empty vector gives an empty string.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : " ") + line;
    return text;
}

} // namespace

// The progress line is drawn only when not quiet and the log stream is a terminal.
TerminalRun::TerminalRun(ConversionSettings settings, bool quiet, std::FILE* log, RunReport* report)
    : ConversionRun(std::move(settings)), quiet_(quiet), log_(log),
      showProgress_(!quiet && ::isatty(::fileno(log)) == 1), report_(report)
{
}

void TerminalRun::OnLog(LogLevel level, const std::string& line)
{
    std::lock_guard lock(mutex_);
    // A clipping warning leaves warned_ and the file's warnings untouched, so a clipped file can
    // still be reported as Converted.
    if (level == LogWarning && IsClippingLine(line)) {
        ++clipped_; // converted whole all the same, but the user must know
    } else if (level == LogWarning) {
        warned_ = fileWarned_ = true;
        file_.Warnings.push_back(line);
    } else if (level == LogError && line != LogText::StatusError) {
        file_.Errors.push_back(line);
    }
    // A separator starts a file and clears its warning flag. A later StatusOk then counts that
    // file once in inPart_ if a warning came in between: separator, warning, StatusOk adds 1.
    if (line == LogText::Separator)
        fileWarned_ = false;
    else if (line == LogText::StatusOk)
        inPart_ += fileWarned_ ? 1 : 0;
    Print(level, line);
}

void TerminalRun::Print(LogLevel level, const std::string& line)
{
    const bool problem = level == LogError || level == LogWarning;
    if (quiet_ && !problem)
        return;
    // Erases the progress line first so the text does not land after it.
    ClearLineLocked();
    std::FILE* stream = problem ? stderr : log_;
    std::fprintf(stream, "%s\n", Printable(line).c_str());
    std::fflush(stream);
}

void TerminalRun::OnProgress(float filePercent, float batchPercent, bool)
{
    std::lock_guard lock(mutex_);
    // Keeps stray values in range, so 101.3 is drawn as 100.0.
    filePercent_ = std::clamp(filePercent, 0.0f, 100.0f);
    batchPercent_ = std::clamp(batchPercent, 0.0f, 100.0f);
}

void TerminalRun::OnFinished()
{
    std::lock_guard lock(mutex_);
    const LogLine last = FinishedLine();
    Print(last.Level, last.Text);
}

void TerminalRun::OnReason(const std::string& text)
{
    std::lock_guard lock(mutex_);
    file_.Reasons.push_back(text);
    ClearLineLocked();
    Complain(text);
}

void TerminalRun::OnSourceAndDestination(const std::string&, const std::string& destination)
{
    std::lock_guard lock(mutex_);
    file_.Output = destination;
}

// The file's lines have all been logged: its report line says how it ended, with the
// system's reason where there is one, else the log's error lines.
void TerminalRun::OnFileEnded(const FileEnding& ending)
{
    std::lock_guard lock(mutex_);
    // The record is emptied even without a report, so the next file starts with no lines from this
    // one.
    FileRecord file = std::move(file_);
    file_ = {};
    if (!report_)
        return;
    InputResult result;
    result.AudioSeconds = ending.AudioSeconds;
    result.WallSeconds = ending.WallSeconds;
    result.Warnings = std::move(file.Warnings);
    switch (ending.End) {
    case BatchEnd::Finished:
        // A finished file with any warning is Partial, and its warnings joined become the reason.
        result.Status = result.Warnings.empty() ? InputStatus::Converted : InputStatus::Partial;
        result.Reason = Joined(result.Warnings);
        break;
    case BatchEnd::Failed:
        result.Status = InputStatus::Failed;
        // The system's reasons are preferred; the error lines stand in only when there are none.
        result.Reason = Joined(file.Reasons.empty() ? file.Errors : file.Reasons);
        break;
    case BatchEnd::Cancelled:
        result.Status = InputStatus::Cancelled;
        result.Reason = file.Reasons.empty() ? "the run was stopped" : Joined(file.Reasons);
        break;
    }
    // A file that did not end converted may have left its output (or none).
    struct stat st {};
    // A finished file always names its output. Otherwise it is named only if lstat finds an entry
    // at that path, and a symbolic link counts.
    if (!file.Output.empty() && (ending.End == BatchEnd::Finished || ::lstat(file.Output.c_str(), &st) == 0))
        result.Output = file.Output;
    report_->TaskEnded(ending.Index, std::move(result));
}

void TerminalRun::DrawProgress()
{
    if (!showProgress_)
        return;
    std::lock_guard lock(mutex_);
    const float elapsed = SecondsBetween(BatchStartTick.load(), GetTickCount());
    const float speed = Speed(OverallSeconds.load(), elapsed);
    // Below half a percent the estimate says little yet.
    const std::string eta = batchPercent_ > 0.5f ? FormatClock(*TimeLeft(batchPercent_, elapsed))
                                                 : std::string("--:--:--");
    // After the last file the index has moved past the end.
    const std::size_t shown = std::min<std::size_t>(CurrentIndex.load() + 1, Tasks.size());
    // The carriage return and erase-line sequence overwrite the previous draw, and no newline is
    // written so the next draw replaces this one.
    std::fprintf(log_, "\r\033[K[%zu/%zu] file %5.1f%%  overall %5.1f%%  speed %.2fx  ETA %s", shown,
                 Tasks.size(), filePercent_, batchPercent_, speed, eta.c_str());
    std::fflush(log_);
    // Tells Print and ClearProgress that a line must be erased before other text.
    lineShown_ = true;
}

void TerminalRun::ClearProgress()
{
    std::lock_guard lock(mutex_);
    ClearLineLocked();
}

void TerminalRun::ClearLineLocked()
{
    if (!lineShown_)
        return;
    std::fprintf(log_, "\r\033[K");
    std::fflush(log_);
    lineShown_ = false;
}

bool TerminalRun::Warned() const
{
    std::lock_guard lock(mutex_);
    return warned_;
}

TerminalRun::Tally TerminalRun::Count() const
{
    std::lock_guard lock(mutex_);
    Tally tally;
    tally.Converted = static_cast<std::size_t>(FilesConverted.load());
    tally.InPart = inPart_;
    tally.Clipped = clipped_;
    tally.Failed = static_cast<std::size_t>(FilesFailed.load());
    tally.Cancelled = static_cast<std::size_t>(FilesCancelled.load());
    const std::size_t ended = tally.Converted + tally.Failed + tally.Cancelled;
    // The min keeps the subtraction from wrapping. For example, 5 tasks with 2 converted and 1
    // failed give 2 not started.
    tally.NotStarted = Tasks.size() - std::min(ended, Tasks.size());
    return tally;
}
