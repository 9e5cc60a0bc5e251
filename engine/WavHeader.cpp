/*
 * Walks a WAV file's chunks after its 12-byte head, reading each chunk's 8-byte header and up to
 * 40 bytes of its body with ReadAt. It keeps what the ds64 and fmt chunks say until the data chunk
 * gives the answer. The fmt chunk must come before data, since the frame count divides data's size
 * by the block alignment fmt set.
 */
#include "WavHeader.h"

#include "NewFile.h"

#include <array>
#include <cstring>

namespace {

std::uint32_t Little32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
         | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint64_t Little64(const unsigned char* bytes)
{
    return Little32(bytes) | static_cast<std::uint64_t>(Little32(bytes + 4)) << 32;
}

std::uint16_t Little16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Codes whose block is one sample per channel.
bool Uncompressed(std::uint16_t code)
{
    constexpr std::uint16_t Pcm = 1, Float = 3, ALaw = 6, MuLaw = 7;
    return code == Pcm || code == Float || code == ALaw || code == MuLaw;
}

} // namespace

std::optional<std::uint64_t> PromisedWavFrames(int fd)
{
    constexpr std::uint16_t Extensible = 0xFFFE;
    constexpr std::uint64_t UnknownFrom32 = 0x7FFFF000;
    constexpr int MostChunks = 1000; // before the data chunk; a forged file gets no further

    unsigned char head[12];
    if (ReadAt(fd, head, sizeof head, 0) != sizeof head || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if (!rf64 && std::memcmp(head, "RIFF", 4) != 0)
        return std::nullopt;

    std::optional<std::uint64_t> size64; // RF64's data size, from its ds64 chunk
    std::uint16_t blockAlign = 0;
    bool uncompressed = false;
    std::int64_t at = sizeof head;
    for (int chunk = 0; chunk < MostChunks; ++chunk) {
        unsigned char header[8];
        if (ReadAt(fd, header, sizeof header, at) != sizeof header)
            return std::nullopt;
        const std::uint32_t size = Little32(header + 4);
        std::array<unsigned char, 40> body{};
        const std::size_t wanted = std::min<std::size_t>(size, body.size());
        // The data chunk's body is never read: only its stated size matters.
        if (std::memcmp(header, "data", 4) != 0 && ReadAt(fd, body.data(), wanted, at + 8) != wanted)
            return std::nullopt;
        if (std::memcmp(header, "ds64", 4) == 0 && size >= 16) {
            size64 = Little64(body.data() + 8);
        } else if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
            const std::uint16_t code = Little16(body.data());
            blockAlign = Little16(body.data() + 12);
            // An extensible format keeps its real code at body offset 24; a size of at least 26
            // means those two bytes were read.
            uncompressed = Uncompressed(code) || (code == Extensible && size >= 26 && Uncompressed(Little16(body.data() + 24)));
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!uncompressed || blockAlign == 0)
                return std::nullopt;
            std::uint64_t bytes = size;
            // RF64 leaves 0xFFFFFFFF in the data chunk and the real size in ds64, where all ones
            // again means not known.
            if (rf64 && size == 0xFFFFFFFF) {
                if (!size64 || *size64 == ~std::uint64_t{0})
                    return std::nullopt;
                bytes = *size64;
            } else if (bytes >= UnknownFrom32) {
                return std::nullopt;
            }
            // For example, 1,764,000 bytes in blocks of 4 give 441,000 frames; a trailing partial
            // block is dropped.
            return bytes / blockAlign;
        }
        // Chunks are padded to even length: a 7-byte chunk moves at by 8 + 7 + 1 = 16.
        at += 8 + static_cast<std::int64_t>(size) + (size & 1);
    }
    return std::nullopt;
}
