#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

// A fixed-size ring with one writer and Readers readers that never blocks: every
// operation moves as much as fits (or as much as is there) and returns the count, and a
// caller that needs more polls. Only reader 0 limits the writer.
//
// Each side changes only its own position, after copying the elements it covers, and
// publishes it with release; the other side reads it with acquire before copying. One
// slot always stays empty so that a full ring is never mistaken for an empty one.
template <typename T, unsigned Readers = 1>
class RingBuffer {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(Readers >= 1);

public:
    // The elements are left uninitialised: nothing is read before it is written, and
    // zeroing 4 MiB up front costs every process a few thousand page faults for memory a
    // short file never touches.
    explicit RingBuffer(std::uint32_t capacity)
        : elements_(std::make_unique_for_overwrite<T[]>(capacity)), Capacity(capacity)
    {
    }
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;
    virtual ~RingBuffer() = default;

    std::uint32_t Readable(unsigned reader = 0) const
    {
        const std::uint32_t write = writePos_.load(std::memory_order_acquire);
        const std::uint32_t read = readPos_[reader].load(std::memory_order_relaxed);
        return write >= read ? write - read : Capacity - read + write;
    }

    std::uint32_t Free() const
    {
        const std::uint32_t read = readPos_[0].load(std::memory_order_acquire);
        const std::uint32_t write = writePos_.load(std::memory_order_relaxed);
        return (read + Capacity - write - 1) % Capacity;
    }

    // Takes up to count elements; destination elements beyond those available are
    // zeroed, so a caller may always use count elements.
    std::uint32_t Read(T* destination, std::uint32_t count, unsigned reader = 0)
    {
        const std::uint32_t available = Readable(reader);
        if (count > available) {
            std::fill(destination + available, destination + count, T{});
            count = available;
        }
        if (count == 0)
            return 0;
        const std::uint32_t read = readPos_[reader].load(std::memory_order_relaxed);
        const std::uint32_t first = std::min(count, Capacity - read);
        std::memcpy(destination, elements_.get() + read, first * sizeof(T));
        std::memcpy(destination + first, elements_.get(), (count - first) * sizeof(T));
        readPos_[reader].store((read + count) % Capacity, std::memory_order_release);
        if (reader == 0)
            taken_.store(taken_.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
        return count;
    }

    std::uint32_t Write(const T* source, std::uint32_t count)
    {
        count = std::min(count, Free());
        if (count == 0)
            return 0;
        const std::uint32_t write = writePos_.load(std::memory_order_relaxed);
        const std::uint32_t first = std::min(count, Capacity - write);
        std::memcpy(elements_.get() + write, source, first * sizeof(T));
        std::memcpy(elements_.get(), source + first, (count - first) * sizeof(T));
        writePos_.store((write + count) % Capacity, std::memory_order_release);
        written_.store(written_.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
        return count;
    }

    // Elements written, and taken by reader 0, since the ring was made or last reset.
    // They only grow, so a watcher can tell a stage that moves samples from one that is
    // stuck, even when a whole ring's worth passes between two looks.
    std::uint64_t Written() const { return written_.load(std::memory_order_relaxed); }
    std::uint64_t Taken() const { return taken_.load(std::memory_order_relaxed); }

    // Empties the ring without touching the elements; only while neither side is active.
    void Reset()
    {
        writePos_.store(0, std::memory_order_release);
        readPos_[0].store(0, std::memory_order_release);
        written_.store(0, std::memory_order_relaxed);
        taken_.store(0, std::memory_order_relaxed);
    }

private:
    std::unique_ptr<T[]> elements_;
    std::atomic<std::uint32_t> writePos_{0};
    std::array<std::atomic<std::uint32_t>, Readers> readPos_{};
    std::atomic<std::uint64_t> written_{0}; // changed by the writer only
    std::atomic<std::uint64_t> taken_{0};   // changed by reader 0 only

public:
    const std::uint32_t Capacity;
};

using SampleRing = RingBuffer<std::int32_t>;

// 1048575 samples fit: about 11.9 s of 44.1 kHz stereo.
inline constexpr std::uint32_t SampleRingCapacity = 1048576;

// The two rings between the stages of a conversion: decoder -> effects -> encoder.
struct SampleRings {
    SampleRing DecodedRing{SampleRingCapacity};
    SampleRing ProcessedRing{SampleRingCapacity};
    // Samples encoded on the encoder's worker threads. An encoder that cuts the file into
    // segments takes nothing from its ring while every segment is being encoded; this
    // shows the batch thread that the file still moves.
    std::atomic<std::uint64_t> Encoded{0};
};
