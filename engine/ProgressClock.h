#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The arithmetic behind every progress display: elapsed time, speed, time left and their
// clock texts, shared by the progress window, orlenza-convert and the batch log.

// Seconds from startTick to nowTick: the unsigned 32-bit difference in milliseconds, so a
// wrap of the tick count in between does no harm.
float SecondsBetween(std::uint32_t startTick, std::uint32_t nowTick);

// Seconds of audio per second of wall time; 0 while no time has passed.
float Speed(float audioSeconds, float elapsedSeconds);

// What is still to come at percent done after elapsedSeconds: (100 - p) x t / p seconds;
// nothing while percent is not above 0 (the display then keeps its previous text).
std::optional<float> TimeLeft(float percent, float elapsedSeconds);

// "%02d:%02d:%02d" of hours, minutes and seconds, the value truncated toward zero to
// whole seconds. Hours are not wrapped: 100 hours show as "100:00:00". Negative values
// and NaN show as "00:00:00"; values beyond the range of a 64-bit count are cut to it.
std::string FormatClock(double seconds);
