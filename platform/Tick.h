#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
// Differences must be taken in unsigned 32-bit arithmetic.
std::uint32_t GetTickCount();

// Moves the tick count of the whole process by offset milliseconds (0 in the program),
// so that tests can bring it up to its wrap instead of waiting 49.7 days for it.
void SetTickCountOffset(std::uint32_t offset);

// Sleeps the calling thread for the given number of milliseconds.
void Sleep(std::uint32_t milliseconds);
