/*
 * Rewrites the whole-stream fields of a LAME Info tag already present in a file's first frame.
 * RewriteInfoTag reads that frame at the given offset and finds the tag just past the frame's side
 * information. It checks the tag's word, flags and LAME marker, then overwrites the frame count,
 * byte count, seek table, music length and music CRC. Last, it recomputes the tag's own CRC and
 * writes the frame back in one piece.
 */
#include "Mp3InfoTag.h"

#include "NewFile.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xA001u : crc >> 1;
        table[byte] = static_cast<std::uint16_t>(crc);
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> CrcTable = MakeCrcTable();

// The tag's fields, by their offset from the "Info" (or "Xing") word.
constexpr std::size_t FlagsAt = 4, FramesAt = 8, BytesAt = 12, TocAt = 16, LameAt = 120,
                      MusicLengthAt = 148, MusicCrcAt = 152, TagCrcAt = 154, TagEnd = 156;
constexpr std::uint32_t AllFields = 0x0F; // frames, bytes, seek table, quality
constexpr std::size_t TocEntries = 100;

// Side information of a Layer III frame, header included.
std::size_t SideInfoEnd(bool mpeg1, bool mono)
{
    // Four header bytes plus side information: MPEG-1 stereo puts the tag at 36, MPEG-2 mono at
    // 13.
    return 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
}

std::uint32_t BigEndian32(const std::uint8_t* at)
{
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

void PutBigEndian(std::uint8_t* at, std::uint64_t value, int bytes)
{
    // Stores the low bytes of value, most significant first; bytes above the count are dropped.
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        at[i] = static_cast<std::uint8_t>(value & 0xFF);
}

// LAME's seek table of a constant-bit-rate stream of n frames. LAME samples the running
// sum of frame bit rates into 400 slots, halving their density whenever they fill, and
// reads the table off the samples in single precision; the same steps give the same bytes.
std::array<std::uint8_t, TocEntries> SeekTable(std::uint32_t frames, std::uint32_t kbps)
{
    constexpr int Size = 400;
    std::vector<std::int64_t> bag(Size);
    std::int64_t sum = 0;
    int pos = 0;
    // seen counts frames since the last sample and want is the current spacing, so a sample is
    // taken every want-th frame.
    std::int64_t seen = 0, want = 1;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        sum += kbps;
        if (++seen < want)
            continue;
        if (pos < Size) {
            bag[static_cast<std::size_t>(pos++)] = sum;
            seen = 0;
        }
        // When all 400 slots fill, the odd slots move to the first half and the spacing doubles.
        // After 400 frames, 200 samples remain and the next one comes 2 frames later.
        if (pos == Size) {
            for (int i = 1; i < Size; i += 2)
                bag[static_cast<std::size_t>(i / 2)] = bag[static_cast<std::size_t>(i)];
            want *= 2;
            pos /= 2;
        }
    }
    std::array<std::uint8_t, TocEntries> table{};
    if (pos <= 0)
        return table;
    for (std::size_t i = 1; i < TocEntries; ++i) {
        const float j = static_cast<float>(i) / static_cast<float>(TocEntries);
        // Entry i is the share of the running sum reached at i percent, scaled to 256. With no
        // frames pos is 0 and the table stays all zero, and table[0] is always 0.
        int index = static_cast<int>(std::floor(j * static_cast<float>(pos)));
        if (index > pos - 1)
            index = pos - 1;
        const float act = static_cast<float>(bag[static_cast<std::size_t>(index)]);
        const float total = static_cast<float>(sum);
        const int point = static_cast<int>(256.0 * act / total);
        table[i] = static_cast<std::uint8_t>(point > 255 ? 255 : point);
    }
    return table;
}

} // namespace

std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ CrcTable[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

bool StartsWithTagFrame(std::uint32_t rate, std::uint32_t channels, std::uint32_t kbps)
{
    if (rate == 0)
        return false;
    const bool mpeg1 = rate >= 32000;
    // Layer III frame length without padding: 128 kbps at 44100 Hz gives 144000*128/44100 = 417
    // bytes, which is enough for 36 + 156. Rates under 32000 use the 72000 factor.
    const std::uint64_t frameBytes = (mpeg1 ? 144000ull : 72000ull) * kbps / rate;
    return frameBytes >= SideInfoEnd(mpeg1, channels == 1) + TagEnd;
}

bool RewriteInfoTag(int fd, const JoinedStream& stream, std::int64_t at)
{
    std::uint8_t header[4];
    if (ReadAt(fd, header, sizeof header, at) != sizeof header || header[0] != 0xFF || (header[1] & 0xE0) != 0xE0)
        return false;
    const bool mpeg1 = (header[1] >> 3 & 3) == 3;
    const bool mono = header[3] >> 6 == 3;
    const std::size_t tagAt = SideInfoEnd(mpeg1, mono);
    std::vector<std::uint8_t> frame(tagAt + TagEnd);
    if (ReadAt(fd, frame.data(), frame.size(), at) != frame.size())
        return false;
    std::uint8_t* tag = frame.data() + tagAt;
    const std::string_view word(reinterpret_cast<const char*>(tag), 4);
    // Only a tag whose flags name exactly these four fields and which carries the LAME extension
    // is rewritten, so every fixed offset below holds its field.
    if ((word != "Info" && word != "Xing") || BigEndian32(tag + FlagsAt) != AllFields
        || std::memcmp(tag + LameAt, "LAME", 4) != 0)
        return false;

    PutBigEndian(tag + FramesAt, stream.MusicFrames, 4);
    PutBigEndian(tag + BytesAt, stream.Bytes, 4);
    const auto table = SeekTable(stream.MusicFrames, stream.Kbps);
    std::memcpy(tag + TocAt, table.data(), table.size());
    PutBigEndian(tag + MusicLengthAt, stream.Bytes, 4);
    PutBigEndian(tag + MusicCrcAt, stream.MusicCrc, 2);
    // The tag CRC covers the frame from its header up to this field, so it must be computed after
    // every other field is set.
    PutBigEndian(tag + TagCrcAt, Crc16(0, frame.data(), tagAt + TagCrcAt), 2);
    return WriteAllAt(fd, frame.data(), frame.size(), at);
}
