#include "TerminalRun.h"

#include "ProgressClock.h"
#include "TerminalText.h"
#include "Tick.h"

#include <algorithm>

TerminalRun::TerminalRun(ConversionSettings settings, bool quiet, bool showProgress)
    : ConversionRun(std::move(settings)), quiet_(quiet), showProgress_(showProgress && !quiet)
{
}

void TerminalRun::OnLog(LogLevel level, const std::string& line)
{
    std::lock_guard lock(mutex_);
    if (level == LogWarning)
        warned_ = fileWarned_ = true;
    if (line == LogText::Separator) {
        fileWarned_ = false;
    } else if (line == LogText::StatusOk) {
        ++statusOk_;
        inPart_ += fileWarned_ ? 1 : 0;
    } else if (line == LogText::StatusError) {
        ++statusError_;
    }
    const bool problem = level == LogError || level == LogWarning;
    if (quiet_ && !problem)
        return;
    ClearLineLocked();
    std::FILE* stream = problem ? stderr : stdout;
    std::fprintf(stream, "%s\n", Printable(line).c_str());
    std::fflush(stream);
}

void TerminalRun::OnProgress(float filePercent, float batchPercent, bool)
{
    std::lock_guard lock(mutex_);
    filePercent_ = std::clamp(filePercent, 0.0f, 100.0f);
    batchPercent_ = std::clamp(batchPercent, 0.0f, 100.0f);
}

void TerminalRun::OnFinished()
{
    std::lock_guard lock(mutex_);
    if (quiet_)
        return;
    ClearLineLocked();
    std::printf("%s\n", LogText::AllDone);
    std::fflush(stdout);
}

void TerminalRun::OnBatchEnded(BatchEnd end)
{
    std::lock_guard lock(mutex_);
    end_ = end;
}

void TerminalRun::OnReason(const std::string& text)
{
    std::lock_guard lock(mutex_);
    ClearLineLocked();
    Complain(text);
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
    std::printf("\r\033[K[%zu/%zu] file %5.1f%%  overall %5.1f%%  speed %.2fx  ETA %s", shown,
                Tasks.size(), filePercent_, batchPercent_, speed, eta.c_str());
    std::fflush(stdout);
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
    std::printf("\r\033[K");
    std::fflush(stdout);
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
    tally.Converted = statusOk_;
    tally.InPart = inPart_;
    const std::size_t rest = Tasks.size() - std::min(statusOk_, Tasks.size());
    if (end_ == BatchEnd::Failed) {
        // A folder that cannot be made fails its file without a status line.
        tally.Failed = std::min<std::size_t>(rest, 1);
    } else if (end_ == BatchEnd::Cancelled) {
        tally.Cancelled = std::min(statusError_, rest);
    }
    tally.NotStarted = rest - tally.Failed - tally.Cancelled;
    return tally;
}
