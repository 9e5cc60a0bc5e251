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
    const LogLine last = FinishedLine();
    Print(last.Level, last.Text);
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
    tally.Converted = static_cast<std::size_t>(FilesConverted.load());
    tally.InPart = inPart_;
    tally.Failed = static_cast<std::size_t>(FilesFailed.load());
    tally.Cancelled = static_cast<std::size_t>(FilesCancelled.load());
    const std::size_t ended = tally.Converted + tally.Failed + tally.Cancelled;
    tally.NotStarted = Tasks.size() - std::min(ended, Tasks.size());
    return tally;
}
