#include "VorbisQuality.h"

#include "SndFileHandle.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A file in memory, enough for libsndfile to write a stream header into.
struct MemoryFile {
    std::string Bytes;
    std::size_t At = 0;

    static MemoryFile& Of(void* user) { return *static_cast<MemoryFile*>(user); }
    static sf_count_t Length(void* user) { return static_cast<sf_count_t>(Of(user).Bytes.size()); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user)
    {
        MemoryFile& file = Of(user);
        const sf_count_t base = whence == SEEK_SET ? 0
                              : whence == SEEK_CUR ? static_cast<sf_count_t>(file.At)
                                                   : static_cast<sf_count_t>(file.Bytes.size());
        if (base + offset < 0)
            return -1;
        file.At = static_cast<std::size_t>(base + offset);
        return base + offset;
    }
    static sf_count_t Read(void* into, sf_count_t count, void* user)
    {
        MemoryFile& file = Of(user);
        const std::size_t n = std::min(static_cast<std::size_t>(count), file.Bytes.size() - std::min(file.At, file.Bytes.size()));
        std::memcpy(into, file.Bytes.data() + file.At, n);
        file.At += n;
        return static_cast<sf_count_t>(n);
    }
    static sf_count_t Write(const void* bytes, sf_count_t count, void* user)
    {
        MemoryFile& file = Of(user);
        const auto n = static_cast<std::size_t>(count);
        if (file.Bytes.size() < file.At + n)
            file.Bytes.resize(file.At + n);
        std::memcpy(file.Bytes.data() + file.At, bytes, n);
        file.At += n;
        return count;
    }
    static sf_count_t Tell(void* user) { return static_cast<sf_count_t>(Of(user).At); }
};

// The nominal bit rate (bit/s) in the identification header libvorbis writes for
// quality, or a negative number when no stream can be made.
std::int64_t NominalBitrate(int rate, int channels, double quality)
{
    MemoryFile memory;
    SF_VIRTUAL_IO calls = {MemoryFile::Length, MemoryFile::Seek, MemoryFile::Read, MemoryFile::Write,
                           MemoryFile::Tell};
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    {
        SndFileHandle file(sf_open_virtual(&calls, SFM_WRITE, &info, &memory));
        if (!file)
            return -1;
        double level = 1.0 - quality; // libsndfile's compression level runs the other way
        if (sf_command(file.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE)
            return -1;
    } // closing a file with no samples still writes the headers
    // The identification packet: 0x01 "vorbis", version (4), channels (1), rate (4), then
    // the maximum, nominal and minimum bit rates (4 each, little endian).
    const std::string_view bytes = memory.Bytes;
    const std::size_t packet = bytes.find(std::string_view("\x01vorbis", 7));
    constexpr std::size_t NominalAt = 7 + 4 + 1 + 4 + 4;
    if (packet == std::string_view::npos || bytes.size() < packet + NominalAt + 4)
        return -1;
    std::int32_t nominal = 0;
    for (int i = 3; i >= 0; --i)
        nominal = static_cast<std::int32_t>(static_cast<std::uint32_t>(nominal) << 8
                                            | static_cast<unsigned char>(bytes[packet + NominalAt + static_cast<std::size_t>(i)]));
    return nominal;
}

std::uint32_t Kbps(std::int64_t bitsPerSecond)
{
    return static_cast<std::uint32_t>((bitsPerSecond + 500) / 1000);
}

} // namespace

std::optional<VorbisSetting> VorbisQualityFor(int rate, int channels, std::uint32_t kbps)
{
    const std::int64_t wanted = static_cast<std::int64_t>(kbps) * 1000;
    const std::int64_t lowest = NominalBitrate(rate, channels, 0.0);
    const std::int64_t highest = NominalBitrate(rate, channels, 1.0);
    if (lowest < 0 || highest < 0)
        return std::nullopt;
    if (wanted <= lowest)
        return VorbisSetting{0.0, Kbps(lowest)};
    if (wanted >= highest)
        return VorbisSetting{1.0, Kbps(highest)};
    // The nominal rate grows with the quality: halve the interval down to a step whose
    // nominal rates differ by less than a kbit/s.
    double low = 0.0;
    double high = 1.0;
    std::int64_t atHigh = highest;
    for (int step = 0; step < 16; ++step) {
        const double middle = (low + high) / 2;
        const std::int64_t nominal = NominalBitrate(rate, channels, middle);
        if (nominal < 0)
            return std::nullopt;
        if (nominal < wanted) {
            low = middle;
        } else {
            high = middle;
            atHigh = nominal;
        }
    }
    return VorbisSetting{high, Kbps(atHigh)};
}
