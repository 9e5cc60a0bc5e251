#include "ConversionRun.h"

#include <cstdarg>

void ConversionRun::PostLog(LogLevel level, const std::string& line) noexcept
{
    try {
        OnLog(level, line);
    } catch (...) {
    }
}

void ConversionRun::PostLogf(LogLevel level, const char* format, ...) noexcept
{
    try {
        va_list args;
        va_start(args, format);
        std::string line = FormatLineV(format, args);
        va_end(args);
        OnLog(level, line);
    } catch (...) {
    }
}

void ConversionRun::ReportProgress(float filePercent, float batchPercent, bool wait) noexcept
{
    try {
        OnProgress(filePercent, batchPercent, wait);
    } catch (...) {
    }
}

void ConversionRun::PostFinished() noexcept
{
    try {
        OnFinished();
    } catch (...) {
    }
}

void ConversionRun::SetTitle(const std::string& title) noexcept
{
    try {
        OnTitle(title);
    } catch (...) {
    }
}

void ConversionRun::SetSourceAndDestination(const std::string& source,
                                            const std::string& destination) noexcept
{
    try {
        OnSourceAndDestination(source, destination);
    } catch (...) {
    }
}

void ConversionRun::StartLogTimer(std::uint32_t periodMilliseconds) noexcept
{
    try {
        OnLogTimer(periodMilliseconds);
    } catch (...) {
    }
}

void ConversionRun::ShowErrorBox(const std::string& text) noexcept
{
    try {
        OnErrorBox(text);
    } catch (...) {
    }
}

void ConversionRun::CountWritten(const CConversionTask& task, std::uint64_t samples) noexcept
{
    FileDone.fetch_add(samples, std::memory_order_relaxed);
    OverallDone.fetch_add(samples, std::memory_order_relaxed);
    const float seconds = AudioSeconds(task, samples);
    OverallSeconds.fetch_add(seconds, std::memory_order_relaxed);
    FileSeconds.fetch_add(seconds, std::memory_order_relaxed);
}

void ConversionRun::ReportCounters(const CConversionTask& task, bool wait) noexcept
{
    ReportProgress(Percent(FileDone.load(std::memory_order_relaxed), task.TotalSamples),
                   Percent(OverallDone.load(std::memory_order_relaxed), BatchTotal), wait);
}

float Percent(std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}
