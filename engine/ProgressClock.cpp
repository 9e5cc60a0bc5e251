/*
 * Arithmetic for progress displays: tick differences as seconds, speed, time left, and an
 * hours:minutes:seconds text built with FormatLine.
 */
#include "ProgressClock.h"

#include "LogLines.h"

float SecondsBetween(std::uint32_t startTick, std::uint32_t nowTick)
{
    return static_cast<float>(nowTick - startTick) / 1000.0f;
}

float Speed(float audioSeconds, float elapsedSeconds)
{
    return elapsedSeconds > 0.0f ? audioSeconds / elapsedSeconds : 0.0f;
}

std::optional<float> TimeLeft(float percent, float elapsedSeconds)
{
    if (!(percent > 0.0f))
        return std::nullopt;
    // Example: at 25 percent after 30 s, (100 - 25) x 30 / 25 = 90 s left.
    return (100.0f - percent) * elapsedSeconds / percent;
}

std::string FormatClock(double seconds)
{
    // Also catches NaN; the upper bound keeps the conversion to an integer defined.
    const long long whole = !(seconds > 0.0) ? 0
                          : seconds < 9.0e18 ? static_cast<long long>(seconds)
                                             : 9000000000000000000LL;
    // Example: 3725.9 s truncates to 3725, giving 3725 / 3600 = 1, 125 / 60 = 2 and 5, so
    // "01:02:05".
    return FormatLine("%02lld:%02lld:%02lld", whole / 3600, whole % 3600 / 60, whole % 60);
}
