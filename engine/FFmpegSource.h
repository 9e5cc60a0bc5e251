#pragma once

#include "UniqueFd.h"

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;

// A source opened with FFmpeg's libraries: its container, read through a descriptor of
// our own (never by name, and never another file the container points to), the first
// audio stream in it and, when asked for, a decoder for that stream. Other streams (a
// video's pictures) are left unread.
class FFmpegSource {
public:
    // format is the SourceFormat probing found: it names the one demuxer tried, so a file
    // is never read as something else than it claims. Problem() says what went wrong.
    FFmpegSource(const std::string& path, std::uint8_t format, bool decode);
    ~FFmpegSource();
    FFmpegSource(const FFmpegSource&) = delete;
    FFmpegSource& operator=(const FFmpegSource&) = delete;

    explicit operator bool() const { return problem_.empty(); }
    // Why the source cannot be read, in words for the user ("no audio stream").
    const std::string& Problem() const { return problem_; }

    AVFormatContext* Container() const { return container_; }
    AVStream* Stream() const { return stream_; }
    AVCodecContext* Decoder() const { return decoder_; }
    int Rate() const;
    int Channels() const;
    // The codec leaves out what the ear misses (AAC, Vorbis, WMA, AC-3 ...).
    bool Lossy() const;
    // The stream's length in frames as the container records it exactly (an MP4 track's
    // after its edit list, counting neither the encoder's delay nor its padding; lossless
    // containers that store it); -1 where the container only estimates it.
    std::int64_t RecordedFrames() const { return recordedFrames_; }

    // Reads the next packet of the stream into packet; 0, AVERROR_EOF or another error.
    int ReadPacket(AVPacket* packet);
    // Whether the stream ended before every packet its container lists was read (an MP4
    // file cut short); false where the container lists none.
    bool EndedEarly() const;

    // The exact length in frames, for probing: the recorded one, else the packets' frame
    // sizes summed where the codec's frames are all alike, else the frames decoded (for
    // at most a few seconds; the container's estimate after that). -1 when that cannot be
    // told.
    std::int64_t CountFrames();

private:
    bool OpenContainer(std::uint8_t format);
    bool FindStream();
    bool CheckNotEncrypted();
    bool OpenDecoder();
    std::int64_t SumPacketFrames();
    std::int64_t EstimatedFrames() const;
    std::int64_t DecodedFrames();

    UniqueFd fd_;
    std::int64_t size_ = 0;
    std::int64_t at_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* container_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* firstPacket_ = nullptr; // read while checking for encryption, handed out first
    std::int64_t recordedFrames_ = -1;
    std::int64_t packetsRead_ = 0;
    std::string problem_;

    static int ReadBytes(void* self, std::uint8_t* into, int size);
    static std::int64_t SeekTo(void* self, std::int64_t offset, int whence);
};

// FFmpeg's text for an error code.
std::string FFmpegErrorText(int error);
