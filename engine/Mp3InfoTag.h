#pragma once

#include <cstddef>
#include <cstdint>

// LAME's Info tag for a constant-bit-rate stream whose frames came from several encoder
// streams joined in order: the stream that writes the tag knows only its own frames, so
// the fields that describe the whole stream are set afterwards from what was written.

// What the whole joined stream holds.
struct JoinedStream {
    std::uint32_t Kbps = 0;        // the bit rate of every frame
    std::uint32_t MusicFrames = 0; // frames after the tag frame
    std::uint64_t Bytes = 0;       // the whole stream, the tag frame included
    std::uint16_t MusicCrc = 0;    // Crc16 of every byte after the tag frame
};

// The CRC-16 the tag keeps (polynomial 0x8005, bits reflected), continued from crc over
// count bytes; a stream's CRC starts from 0.
std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count);

// Whether LAME starts a stream with a frame kept for its tag: it leaves the frame out when
// the tag does not fit into one frame of the stream's bit rate.
bool StartsWithTagFrame(std::uint32_t rate, std::uint32_t channels, std::uint32_t kbps);

// Sets the frame count, byte count, seek table, music length, music CRC and the tag's own
// CRC of the LAME Info tag in the first frame of the file open as fd, which starts at
// offset at (after an ID3v2 tag in front). False, with nothing changed, when that frame
// holds no LAME Info tag or the file cannot be read or written.
bool RewriteInfoTag(int fd, const JoinedStream& stream, std::int64_t at = 0);
