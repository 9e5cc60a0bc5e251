#include "SourceSniffer.h"

#include "MpegFrames.h"
#include "NewFile.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t HeadBytes = 64;

// ASF's header object: WMA and WMV.
constexpr unsigned char AsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// Sony Wave64's RIFF chunk.
constexpr unsigned char W64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                       0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

bool At(std::string_view head, std::size_t offset, std::string_view magic)
{
    return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
}

bool At(std::string_view head, const unsigned char (&magic)[16])
{
    return head.size() >= 16 && std::memcmp(head.data(), magic, 16) == 0;
}

unsigned Byte(std::string_view head, std::size_t at)
{
    return at < head.size() ? static_cast<unsigned char>(head[at]) : 0;
}

// The codec of an Ogg stream, from the first packet of its first page.
SourceFormat OggFormat(int fd, std::string_view head)
{
    const unsigned segments = Byte(head, 26);
    char packet[8] = {};
    ReadAt(fd, packet, sizeof packet, 27 + segments);
    const std::string_view first(packet, sizeof packet);
    return first.starts_with("OpusHead") ? OpusSource : OggSource;
}

// The MP4 family: the major brand tells an audio file from a movie.
SourceFormat Mp4Format(std::string_view head)
{
    if (!At(head, 4, "ftyp"))
        return Mp4Source;
    const std::string_view brand = head.substr(8, 4);
    return brand == "M4A " || brand == "M4B " || brand == "M4P " ? M4aSource : Mp4Source;
}

SourceFormat ByMagic(int fd, std::string_view head, std::int64_t offset)
{
    if ((At(head, 0, "RIFF") || At(head, 0, "RIFX")) && At(head, 8, "WAVE"))
        return WavSource;
    if ((At(head, 0, "RF64") || At(head, 0, "BW64")) && At(head, 8, "WAVE"))
        return Rf64Source;
    if (At(head, W64Riff))
        return W64Source;
    if (At(head, 0, "fLaC"))
        return FlacSource;
    if (At(head, 0, "OggS"))
        return OggFormat(fd, head);
    if (At(head, 0, "FORM") && (At(head, 8, "AIFF") || At(head, 8, "AIFC")))
        return AiffSource;
    if (At(head, 0, "FORM") && (At(head, 8, "8SVX") || At(head, 8, "16SV")))
        return IffSource;
    if (At(head, 0, "caff"))
        return CafSource;
    if (At(head, 0, ".snd") || At(head, 0, "dns."))
        return AuSource;
    if (At(head, 0, "Creative Voice File"))
        return VocSource;
    if (At(head, 4, "ftyp") || At(head, 4, "moov") || At(head, 4, "mdat") || At(head, 4, "wide")
        || At(head, 4, "free"))
        return Mp4Format(head);
    if (At(head, AsfHeader))
        return WmaSource;
    if (At(head, 0, "\x1A\x45\xDF\xA3"))
        return head.find("webm") != std::string_view::npos ? WebmSource : MkaSource;
    if (At(head, 0, "MAC "))
        return ApeSource;
    if (At(head, 0, "wvpk"))
        return WvSource;
    if (At(head, 0, "TTA1"))
        return TtaSource;
    if (At(head, 0, "MPCK") || At(head, 0, "MP+"))
        return MpcSource;
    if (At(head, 0, "#!AMR"))
        return AmrSource;
    if (At(head, 0, "\x7F\xFE\x80\x01"))
        return DtsSource;
    if (At(head, 0, "\x0B\x77"))
        return (Byte(head, 5) >> 3) > 10 ? Eac3Source : Ac3Source; // bsid: E-AC-3 above 10
    // ADTS: the MPEG sync with layer 0, which MPEG audio never uses.
    if (Byte(head, 0) == 0xFF && (Byte(head, 1) & 0xF6) == 0xF0)
        return AacSource;
    if (At(head, 0, "ADIF"))
        return AacSource;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    if (head.size() >= 4 && ParseMpegHeader(bytes) && MpegStreamProblem(fd, offset).empty())
        return Mp3Source;
    return UnknownSource;
}

// The size of an ID3v2 tag at the start of head (header, body and footer), 0 for none.
std::int64_t Id3Size(std::string_view head)
{
    if (!At(head, 0, "ID3") || head.size() < 10)
        return 0;
    std::int64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i)
        size = size << 7 | (Byte(head, i) & 0x7F);
    const bool footer = (Byte(head, 5) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

} // namespace

SourceFormat SniffSource(int fd)
{
    std::int64_t offset = 0;
    bool tagged = false;
    // Tags may be stacked; a few are enough to step over.
    for (int tags = 0; tags < 4; ++tags) {
        char buffer[HeadBytes];
        const std::string_view head(buffer, ReadAt(fd, buffer, sizeof buffer, offset));
        const std::int64_t tag = Id3Size(head);
        if (tag == 0) {
            const SourceFormat format = ByMagic(fd, head, offset);
            // What follows an ID3 tag and is nothing else is taken for MP3, as players do.
            return format == UnknownSource && tagged ? Mp3Source : format;
        }
        offset += tag;
        tagged = true;
    }
    return Mp3Source;
}
