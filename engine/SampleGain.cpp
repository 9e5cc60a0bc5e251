/*
 * Gain and level helpers for the engine's 32-bit integer samples, and conversions between linear
 * factors and decibels.
 */
#include "SampleGain.h"

#include <cmath>
#include <cstdlib>

std::uint64_t ApplyGain(std::int32_t* samples, std::size_t count, double gain)
{
    constexpr double Highest = 2147483647.0;
    constexpr double Lowest = -2147483648.0;
    std::uint64_t clipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The product is formed as a double, so a result past the int32 range can be caught before
        // it is converted.
        const double value = std::nearbyint(samples[i] * gain);
        if (value > Highest) {
            samples[i] = INT32_MAX;
            ++clipped;
        } else if (value < Lowest) {
            samples[i] = INT32_MIN;
            ++clipped;
        } else {
            samples[i] = static_cast<std::int32_t>(value);
        }
    }
    return clipped;
}

std::uint32_t PeakMagnitude(const std::int32_t* samples, std::size_t count)
{
    std::uint32_t peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Widening to 64 bits lets INT32_MIN negate to 2^31, which still fits the unsigned result.
        const std::int64_t value = samples[i];
        const auto magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
}

double LevelDb(double level)
{
    return 20.0 * std::log10(level);
}

double MagnitudeDb(std::uint32_t magnitude)
{
    // Example: a magnitude of 2^30 gives 20 x log10(0.5), about -6.02 dB.
    return LevelDb(magnitude / FullScale);
}

double DbGain(double db)
{
    return std::pow(10.0, db / 20.0);
}
