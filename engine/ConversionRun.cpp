/*
 * Keeps the run's stop state and delivers its reports. Cancel and Fail record why the batch
 * stopped as bits of stop_ and clear Running; Outcome reads them back, and GoOnAfterFailure undoes
 * a lone failure so the batch can go on. Each Post, Report and Set method wraps one hook in
 * Deliver, so nothing the host throws reaches an engine thread. While QuietWarnings is set, the
 * log methods pass only LogError lines. The counting methods add to the atomic progress counters,
 * and ReportCounters turns them into percentages through Percent.
 */
#include "ConversionRun.h"

#include <cstdarg>

namespace {

// A report that cannot be delivered is dropped: nothing a hook throws reaches the engine.
template <typename Call>
void Deliver(Call&& call) noexcept
{
    try {
        call();
    } catch (...) {
    }
}

} // namespace

void ConversionRun::Cancel() noexcept
{
    // fetch_or keeps a Failed bit already there, so a cancel after a failure leaves both bits (3),
    // and Outcome still says Failed.
    stop_.fetch_or(Cancelled);
    Running.Clear();
}

void ConversionRun::Fail() noexcept
{
    // A failure after the host's cancel (a stage cut short) does not change why it stopped.
    int none = NotStopped;
    // The exchange succeeds only from NotStopped, so an earlier Cancel (stop_ 2) stays Cancelled.
    if (Running.IsSet())
        stop_.compare_exchange_strong(none, Failed);
    Running.Clear();
}

BatchEnd ConversionRun::Outcome() const noexcept
{
    // Otherwise the Failed bit decides: stop_ 1 or 3 gives Failed, while 2, or 0 with Running
    // clear, gives Cancelled.
    if (Running.IsSet())
        return BatchEnd::Finished;
    return (stop_.load() & Failed) != 0 ? BatchEnd::Failed : BatchEnd::Cancelled;
}

void ConversionRun::ClearOutcome() noexcept
{
    // Without this, a new batch of the same run would inherit the earlier batch's bits in Outcome.
    stop_.store(NotStopped);
}

bool ConversionRun::GoOnAfterFailure() noexcept
{
    // Running is set before the failure is forgotten: a Cancel that comes later reads what
    // the exchange wrote, and its clearing of Running then comes after this setting. A
    // Cancel that came earlier makes the exchange fail.
    Running.Set();
    int failed = Failed;
    // This succeeds only when stop_ is exactly Failed. With a Cancelled bit (2 or 3), Running is
    // cleared again and the batch stops.
    if (stop_.compare_exchange_strong(failed, NotStopped))
        return true;
    Running.Clear();
    return false;
}

LogLine ConversionRun::FinishedLine() const
{
    const std::int32_t failed = FilesFailed.load();
    // With no failed files the line is the info line AllDone; otherwise it is an error line with
    // the failed count and the task count, for example 2 and 5.
    if (failed == 0)
        return {LogInfo, LogText::AllDone};
    return {LogError, FormatLine(LogText::FinishedWithFailures, failed, static_cast<int>(Tasks.size()))};
}

void ConversionRun::PostLog(LogLevel level, const std::string& line) noexcept
{
    // The check comes before the hook, so a quiet line costs nothing.
    if (level != LogError && QuietWarnings.load(std::memory_order_relaxed))
        return;
    Deliver([&] { OnLog(level, line); });
}

void ConversionRun::PostLogf(LogLevel level, const char* format, ...) noexcept
{
    if (level != LogError && QuietWarnings.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    // Formatting happens inside Deliver, so a throw from formatting is dropped along with the
    // report; va_end still runs afterwards.
    Deliver([&] { OnLog(level, FormatLineV(format, args)); });
    va_end(args);
}

void ConversionRun::ReportProgress(float filePercent, float batchPercent, bool wait) noexcept
{
    Deliver([&] { OnProgress(filePercent, batchPercent, wait); });
}

void ConversionRun::PostFinished() noexcept
{
    Deliver([&] { OnFinished(); });
}

void ConversionRun::PostBatchEnded(BatchEnd end) noexcept
{
    Deliver([&] { OnBatchEnded(end); });
}

void ConversionRun::SetTitle(const std::string& title) noexcept
{
    Deliver([&] { OnTitle(title); });
}

void ConversionRun::ReportOutputCreated(const std::string& path, std::uint64_t device, std::uint64_t inode) noexcept
{
    Deliver([&] { OnOutputCreated(path, device, inode); });
}

void ConversionRun::SetSourceAndDestination(const std::string& source,
                                            const std::string& destination) noexcept
{
    Deliver([&] { OnSourceAndDestination(source, destination); });
}

void ConversionRun::StartLogTimer(std::uint32_t periodMilliseconds) noexcept
{
    Deliver([&] { OnLogTimer(periodMilliseconds); });
}

void ConversionRun::ShowErrorBox(const std::string& text) noexcept
{
    Deliver([&] { OnErrorBox(text); });
}

void ConversionRun::PostReason(const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    Deliver([&] { OnReason(FormatLineV(format, args)); });
    va_end(args);
}

void ConversionRun::PostFileEnded(const FileEnding& ending) noexcept
{
    Deliver([&] { OnFileEnded(ending); });
}

void ConversionRun::CountWritten(const CConversionTask& task, std::uint64_t samples) noexcept
{
    // Relaxed order is enough because these counters feed only the progress display.
    FileDone.fetch_add(samples, std::memory_order_relaxed);
    OverallDone.fetch_add(samples, std::memory_order_relaxed);
    // The seconds are worked out once and added to both the file's and the batch's totals.
    const float seconds = AudioSeconds(task, samples);
    OverallSeconds.fetch_add(seconds, std::memory_order_relaxed);
    FileSeconds.fetch_add(seconds, std::memory_order_relaxed);
}

void ConversionRun::CountMeasured(std::uint64_t samples) noexcept
{
    // No seconds are added, because the loudness pass writes no audio.
    FileDone.fetch_add(samples, std::memory_order_relaxed);
    OverallDone.fetch_add(samples, std::memory_order_relaxed);
}

void ConversionRun::ReportCounters(const CConversionTask& task, bool wait) noexcept
{
    // The totals are scaled by the pass count. A measured 1000-sample task has a denominator of
    // 2000, so the measuring pass alone reaches 50%.
    const auto passes = static_cast<std::uint64_t>(Passes());
    ReportProgress(Percent(FileDone.load(std::memory_order_relaxed), task.TotalSamples * passes),
                   Percent(OverallDone.load(std::memory_order_relaxed), BatchTotal * passes), wait);
}

float Percent(std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        return 0.0f;
    // The division is done in double, so large counts keep their precision. For example, 250 of
    // 1000 gives 25.0. Totals are estimates, and nothing here caps the result at 100.
    return static_cast<float>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}
