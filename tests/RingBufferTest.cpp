/*
 * Tests SampleRing, a fixed-size ring of 32-bit samples, through Write, Read, Readable, Free and
 * Reset. The expected values pin down its rules: a ring of capacity N holds at most N-1 samples,
 * and a write stores only what fits and returns that count. A read that finds fewer samples than
 * asked for returns what it copied and zero-fills the rest of the requested range. The last test
 * runs one writer thread and one reader thread on the same ring and checks that every sample
 * arrives once, in order.
 */
#include "RingBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {

// Builds n consecutive values starting at from; Counting(4) is {1, 2, 3, 4}. Distinct values make
// a lost, repeated or misordered sample visible.
std::vector<std::int32_t> Counting(std::uint32_t n, std::int32_t from = 1)
{
    std::vector<std::int32_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(RingBuffer, NewRingIsEmptyWithOneSlotReserved)
{
    SampleRing ring(SampleRingCapacity);
    EXPECT_EQ(ring.Readable(0), 0u);
    // Free is capacity minus one: one slot is never filled, so the ring holds 1048575 samples at
    // most.
    EXPECT_EQ(ring.Free(), 1048575u);
}

TEST(RingBuffer, WriteStoresAtMostCapacityMinusOne)
{
    SampleRing ring(SampleRingCapacity);
    const auto data = Counting(1048576);
    // Asking for a full capacity's worth stores one less; the shortfall shows only in the return
    // value, not as an error.
    EXPECT_EQ(ring.Write(data.data(), 1048576), 1048575u);
    EXPECT_EQ(ring.Free(), 0u);
    EXPECT_EQ(ring.Readable(0), 1048575u);
    // A full ring takes nothing, returning 0 rather than overwriting unread samples.
    EXPECT_EQ(ring.Write(data.data(), 10), 0u);
}

TEST(RingBuffer, ShortReadZeroFillsTheRest)
{
    SampleRing ring(16);
    const auto data = Counting(4);
    ASSERT_EQ(ring.Write(data.data(), 4), 4u);
    std::vector<std::int32_t> out(10, -7);
    // With 10 asked for and 4 stored, Read returns 4 and writes zeros over the other 6 slots,
    // replacing the -7 markers.
    EXPECT_EQ(ring.Read(out.data(), 10, 0), 4u);
    EXPECT_EQ(out, (std::vector<std::int32_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
    // Nothing left: the whole destination is zeroed.
    std::fill(out.begin(), out.end(), -7);
    EXPECT_EQ(ring.Read(out.data(), 3, 0), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0);
    // Only the 3 requested slots are zeroed; out[3] keeps its marker, so the zero-fill stays
    // within the count passed in.
    EXPECT_EQ(out[3], -7);
}

TEST(RingBuffer, WrapsAroundTheEndInOrder)
{
    SampleRing ring(16);
    std::vector<std::int32_t> sink(16);
    const auto first = Counting(12);
    ASSERT_EQ(ring.Write(first.data(), 12), 12u);
    // After 12 samples in and 12 out, both positions sit at 12 of 16.
    ASSERT_EQ(ring.Read(sink.data(), 12, 0), 12u);
    // Positions now at 12: ten more cross the end of the array.
    const auto second = Counting(10, 100);
    // Free is back to 15 once the ring is drained, whatever the position.
    ASSERT_EQ(ring.Free(), 15u);
    // 4 of these go at the end of the array and 6 wrap to its start.
    ASSERT_EQ(ring.Write(second.data(), 10), 10u);
    EXPECT_EQ(ring.Readable(0), 10u);
    std::vector<std::int32_t> out(10);
    ASSERT_EQ(ring.Read(out.data(), 10, 0), 10u);
    EXPECT_EQ(out, second);
    EXPECT_EQ(ring.Readable(0), 0u);
}

TEST(RingBuffer, ResetEmptiesAFilledRing)
{
    SampleRing ring(16);
    const auto data = Counting(9);
    ASSERT_EQ(ring.Write(data.data(), 9), 9u);
    std::vector<std::int32_t> out(3);
    ring.Read(out.data(), 3, 0);
    // Reset also discards the 6 samples still unread.
    ring.Reset();
    EXPECT_EQ(ring.Readable(0), 0u);
    EXPECT_EQ(ring.Free(), 15u);
}

TEST(RingBuffer, PartialWriteWhenNearlyFull)
{
    SampleRing ring(8);
    const auto data = Counting(20);
    EXPECT_EQ(ring.Write(data.data(), 5), 5u);
    // A ring of 8 holds 7; with 5 stored, only 2 of the next 5 fit and the other 3 are dropped,
    // not kept for later.
    EXPECT_EQ(ring.Write(data.data() + 5, 5), 2u);
    std::vector<std::int32_t> out(7);
    EXPECT_EQ(ring.Read(out.data(), 7, 0), 7u);
    // The read yields 1 to 7 because the 2 accepted samples are values 6 and 7, the front of the
    // second call's data.
    EXPECT_EQ(out, Counting(7));
}

// One writer and one reader push many millions of samples through a small ring, in
// blocks of varying size that wrap at every possible offset; the reader checks the
// order and content of every sample.
TEST(RingBuffer, TwoThreadStressKeepsOrderAndContent)
{
    constexpr std::uint32_t total = 20'000'000;
    SampleRing ring(4099);
    std::thread writer([&] {
        std::vector<std::int32_t> block(1500);
        std::uint32_t next = 0;
        std::uint32_t size = 1;
        while (next < total) {
            const std::uint32_t n = std::min<std::uint32_t>(size, total - next);
            // Each value depends only on its index, so the reader can recompute it; the unsigned
            // multiply wraps modulo 2^32.
            for (std::uint32_t i = 0; i < n; ++i)
                block[i] = static_cast<std::int32_t>((next + i) * 2654435761u);
            std::uint32_t stored = 0;
            while (stored < n) {
                // Write may take part of the block; the loop retries with the remainder and yields
                // so the reader can drain.
                stored += ring.Write(block.data() + stored, n - stored);
                if (stored < n)
                    std::this_thread::yield();
            }
            next += n;
            // Block sizes cycle through 1 to 1499, so writes start and end at shifting ring
            // offsets.
            size = size % 1499 + 1;
        }
    });
    std::vector<std::int32_t> block(1024);
    std::uint32_t expected = 0;
    std::uint32_t size = 7;
    std::uint32_t mismatches = 0;
    while (expected < total) {
        const std::uint32_t got = ring.Read(block.data(), size, 0);
        for (std::uint32_t i = 0; i < got; ++i)
            if (block[i] != static_cast<std::int32_t>((expected + i) * 2654435761u))
                ++mismatches;
        // Slots past got must be zero, checking the zero-fill while the writer runs.
        for (std::uint32_t i = got; i < size; ++i)
            if (block[i] != 0)
                ++mismatches;
        expected += got;
        if (got == 0)
            std::this_thread::yield();
        // Read sizes cycle through 1 to 1023, starting at 7, out of step with the writer's sizes.
        size = size % 1023 + 1;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0u);
    // Once the writer is joined the ring must be empty: the reader took exactly total samples.
    EXPECT_EQ(ring.Readable(0), 0u);
}

} // namespace
