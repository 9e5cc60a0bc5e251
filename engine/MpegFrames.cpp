#include "MpegFrames.h"

#include "LogLines.h"
#include "NewFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// kbit/s by bit-rate index: MPEG 1 layers I, II, III; MPEG 2 and 2.5 layer I; layers II and III.
constexpr std::array<std::array<int, 16>, 5> Bitrates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
}};
constexpr std::array<int, 3> Mpeg1Rates = {44100, 48000, 32000};

// The bits every frame of one stream shares: sync, version, layer and rate.
constexpr std::uint32_t StreamBits = 0xFFFE0C00u;
// A free-format stream shares its (zero) bit-rate index too.
constexpr std::uint32_t FreeFormatBits = StreamBits | 0xF000u;
// libmpg123 decodes no frame longer than this.
constexpr int LargestFrame = 3456;
// The frames that make a stream credible: the first and three that follow it.
constexpr int CredibleRun = 4;

std::uint32_t BigEndian(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16
         | static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Up to count bytes of the file from offset; fewer at its end.
std::string ReadText(int fd, std::int64_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    bytes.resize(ReadAt(fd, bytes.data(), count, offset));
    return bytes;
}

const unsigned char* Bytes(const std::string& text, std::size_t at)
{
    return reinterpret_cast<const unsigned char*>(text.data()) + at;
}

// Tags that may follow the last frame of a stream.
bool TrailingTagAt(const std::string& bytes, std::size_t at)
{
    const std::string_view rest = std::string_view(bytes).substr(at);
    return rest.starts_with("TAG") || rest.starts_with("APETAGEX") || rest.starts_with("LYRICSBEGIN")
        || rest.starts_with("ID3");
}

// Walks the frames of a stream through a window of the file that moves along with it.
class FrameWalker {
public:
    FrameWalker(int fd, std::int64_t offset) : fd_(fd), start_(offset) {}

    // The frame at the current position, which it then moves past; nothing where no frame
    // of the stream begins (or the file ends).
    std::optional<MpegFrame> Next()
    {
        if (!Holds(4))
            return std::nullopt;
        std::optional<MpegFrame> frame = ParseMpegHeader(Bytes(window_, at_));
        if (!frame || (first_ != 0 && (frame->Header & StreamBits) != (first_ & StreamBits)))
            return std::nullopt;
        if (first_ == 0)
            first_ = frame->Header;
        int length = frame->Bytes;
        if (length == 0) {
            // Free format: the frame ends where the next one of the stream begins.
            Holds(LargestFrame + 4);
            for (int k = 5; k <= LargestFrame && at_ + k + 4 <= window_.size(); ++k) {
                if ((BigEndian(Bytes(window_, at_ + k)) & FreeFormatBits) == (frame->Header & FreeFormatBits)) {
                    length = k;
                    break;
                }
            }
            if (length == 0)
                return std::nullopt;
            frame->Bytes = length;
        }
        if (!Holds(static_cast<std::size_t>(length)))
            return std::nullopt; // cut short by the end of the file
        last_ = std::string_view(window_).substr(at_, static_cast<std::size_t>(length));
        at_ += static_cast<std::size_t>(length);
        return frame;
    }

    // The current position is the end of the file or the start of a tag there.
    bool AtEnd()
    {
        if (!Holds(1))
            return true;
        Holds(11); // the longest tag name
        return TrailingTagAt(window_, at_);
    }

    std::int64_t Position() const { return start_ + static_cast<std::int64_t>(at_); }
    // The bytes of the frame Next returned last, until the next call.
    std::string_view LastFrame() const { return last_; }

private:
    // Whether the window holds count bytes from the current position, reading on as needed.
    bool Holds(std::size_t count)
    {
        if (at_ + count <= window_.size())
            return true;
        if (at_ > 0) {
            start_ += static_cast<std::int64_t>(at_);
            window_.erase(0, at_);
            at_ = 0;
        }
        const std::size_t want = std::max<std::size_t>(count, 65536);
        window_ += ReadText(fd_, start_ + static_cast<std::int64_t>(window_.size()), want - window_.size());
        return count <= window_.size();
    }

    int fd_;
    std::int64_t start_;   // file offset of window_[0]
    std::string window_;
    std::size_t at_ = 0;   // the current position in window_
    std::uint32_t first_ = 0;
    std::string_view last_;
};

} // namespace

std::optional<MpegFrame> ParseMpegHeader(const unsigned char* bytes)
{
    const std::uint32_t header = BigEndian(bytes);
    if ((header & 0xFFE00000u) != 0xFFE00000u)
        return std::nullopt;
    const unsigned version = header >> 19 & 3; // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
    const unsigned layer = 4 - (header >> 17 & 3); // 4: reserved
    const unsigned bitrateIndex = header >> 12 & 15;
    const unsigned rateIndex = header >> 10 & 3;
    if (version == 1 || layer == 4 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;

    const bool mpeg1 = version == 3;
    MpegFrame frame;
    frame.Header = header;
    frame.Rate = Mpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    frame.Channels = (header >> 6 & 3) == 3 ? 1 : 2;
    frame.Samples = layer == 1 ? 384 : layer == 2 || mpeg1 ? 1152 : 576;
    const int kbps = Bitrates[mpeg1 ? layer - 1 : layer == 1 ? 3 : 4][bitrateIndex];
    const int padding = static_cast<int>(header >> 9 & 1);
    if (kbps == 0)
        frame.Bytes = 0;
    else if (layer == 1)
        frame.Bytes = (12000 * kbps / frame.Rate + padding) * 4;
    else
        frame.Bytes = frame.Samples / 8 * 1000 * kbps / frame.Rate + padding;
    return frame;
}

std::string ForeignContainer(int fd)
{
    const std::string head = ReadText(fd, 0, 4);
    const char* what = head == "RIFF" || head == "RIFX" ? "RIFF (WAV) data"
                     : head == "fLaC"                   ? "FLAC data"
                     : head == "OggS"                   ? "Ogg data"
                     : head == "FORM"                   ? "IFF (AIFF) data"
                                                        : nullptr;
    return what ? std::string(what) + ", not an MPEG audio stream" : std::string();
}

std::string MpegStreamProblem(int fd, std::int64_t firstFrame)
{
    FrameWalker walker(fd, firstFrame);
    std::string firstBytes;
    bool repeating = true; // so far, free-format frames that repeat the first one's bytes
    int frames = 0;
    for (; frames < CredibleRun && (frames == 0 || !walker.AtEnd()); ++frames) {
        const std::optional<MpegFrame> frame = walker.Next();
        if (!frame)
            return FormatLine("a stray MPEG frame header at byte %lld, not an MPEG audio stream",
                              static_cast<long long>(firstFrame));
        if (frames == 0)
            firstBytes = walker.LastFrame();
        const bool freeFormat = (frame->Header >> 12 & 15) == 0;
        repeating = repeating && freeFormat && walker.LastFrame() == firstBytes;
    }
    if (repeating && frames > 1)
        return FormatLine("a pattern repeating from byte %lld, not an MPEG audio stream",
                          static_cast<long long>(firstFrame));
    return {};
}

double MpegSecondsFrom(int fd, std::int64_t offset)
{
    FrameWalker walker(fd, offset);
    double seconds = 0.0;
    while (const std::optional<MpegFrame> frame = walker.Next()) {
        // An encoder's Info (Xing, VBRI) frame right after the side information holds no audio.
        const std::string_view head = walker.LastFrame().substr(0, 64);
        if (head.find("Info") == std::string_view::npos && head.find("Xing") == std::string_view::npos
            && head.find("VBRI") == std::string_view::npos)
            seconds += static_cast<double>(frame->Samples) / frame->Rate;
    }
    return seconds;
}

std::optional<std::int64_t> MostMpegSamples(int fd, std::int64_t firstFrame)
{
    const std::string head = ReadText(fd, firstFrame, 4);
    struct stat st {};
    if (head.size() < 4 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    const std::optional<MpegFrame> frame = ParseMpegHeader(Bytes(head, 0));
    if (!frame || frame->Bytes == 0)
        return std::nullopt;
    // The lowest bit rate of the frame's table is at index 1; a frame of it has no padding.
    unsigned char lowest[4];
    const std::uint32_t header = (frame->Header & ~0xF200u) | 0x1000u;
    for (int i = 0; i < 4; ++i)
        lowest[i] = static_cast<unsigned char>(header >> (24 - 8 * i));
    const int smallest = ParseMpegHeader(lowest)->Bytes;
    return (static_cast<std::int64_t>(st.st_size) / smallest + 1) * frame->Samples;
}
