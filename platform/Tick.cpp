/*
 * Emulates millisecond tick counting and sleeping on the steady clock, with a settable offset
 * added to every tick.
 */
#include "Tick.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<std::uint32_t> Offset{0};

} // namespace

std::uint32_t GetTickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The sum wraps modulo 2^32, about every 49.7 days.
    return static_cast<std::uint32_t>(
               std::chrono::duration_cast<std::chrono::milliseconds>(now).count())
           + Offset.load(std::memory_order_relaxed);
}

void SetTickCountOffset(std::uint32_t offset)
{
    Offset.store(offset, std::memory_order_relaxed);
}

void Sleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
