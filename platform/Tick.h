#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
// Differences must be taken in unsigned 32-bit arithmetic.
std::uint32_t GetTickCount();

// Sleeps the calling thread for the given number of milliseconds.
void Sleep(std::uint32_t milliseconds);
