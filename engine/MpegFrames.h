#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What one MPEG audio frame header (layers I to III, MPEG 1, 2 and 2.5) says.
struct MpegFrame {
    std::uint32_t Header = 0;
    int Rate = 0;     // Hz
    int Channels = 0;
    int Samples = 0;  // per channel
    int Bytes = 0;    // the whole frame; 0 for a free-format frame, whose end the next header marks
};

// The frame four bytes announce; nothing when they are no frame header.
std::optional<MpegFrame> ParseMpegHeader(const unsigned char* bytes);

// libmpg123 takes the first bytes that look like a frame header for a stream, and PCM
// samples often do: a WAV file named .mp3 then decodes to a fraction of a second of
// noise or silence. These checks, on the file open as fd, give the reason to refuse such
// a file, or an empty text.
//
// The file holds another container (RIFF, FLAC, Ogg, IFF) from its first byte.
std::string ForeignContainer(int fd);
// The frame libmpg123 starts with (at offset firstFrame) must be followed by three more
// of the same version, layer and rate, each where the one before ends, or by frames up to
// the end of the file or a tag there. Free-format frames must not all repeat one frame's
// bytes, as a periodic test tone's samples would.
std::string MpegStreamProblem(int fd, std::int64_t firstFrame);

// Seconds of audio in the frames from offset on, as far as they follow one another; an
// encoder's Info frame counts for none.
double MpegSecondsFrom(int fd, std::int64_t offset);

// The most samples per channel a file of fileBytes can hold when its stream is of the kind
// of the frame at firstFrame: every frame at the lowest bit rate there is. An encoder's
// Info tag can claim any frame count; no more than this can be true. Nothing when no frame
// is there, or for free format, whose bit rate has no floor.
std::optional<std::int64_t> MostMpegSamples(int fd, std::int64_t firstFrame);
