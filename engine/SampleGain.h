#pragma once

#include <cstddef>
#include <cstdint>

// Full scale of the engine's 32-bit samples, as a magnitude.
inline constexpr double FullScale = 2147483648.0;

// Multiplies the samples by gain, rounded to the nearest; what lands past full scale is
// cut off there. Returns how many were cut off.
std::uint64_t ApplyGain(std::int32_t* samples, std::size_t count, double gain);

// The largest magnitude among the samples (INT32_MIN counts as 2^31).
std::uint32_t PeakMagnitude(const std::int32_t* samples, std::size_t count);

// Decibels relative to full scale of a magnitude (of 2^31) or of a linear level (of 1);
// -inf for 0.
double MagnitudeDb(std::uint32_t magnitude);
double LevelDb(double level);
// The linear factor of a gain in dB.
double DbGain(double db);
