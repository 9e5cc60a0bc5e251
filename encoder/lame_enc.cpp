#include "lame_enc.h"

#include "Mp3Bitrates.h"

#include <lame/lame.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>

#define LAME_ENC_EXPORT extern "C" __attribute__((visibility("default")))

// Variants built for the tests fail on purpose, so that the writer's handling of an
// encoder failure can be seen: the chunk of each stream that fails (counted from 1), and
// whether every flush fails; another holds up one chunk for a while, as a stage that
// hangs would. The library itself is built with none of them.
#ifndef LAME_ENC_FAIL_AT_CHUNK
#define LAME_ENC_FAIL_AT_CHUNK 0
#endif
#ifndef LAME_ENC_FAIL_FLUSH
#define LAME_ENC_FAIL_FLUSH 0
#endif
#ifndef LAME_ENC_STALL_AT_CHUNK
#define LAME_ENC_STALL_AT_CHUNK 0
#define LAME_ENC_STALL_MILLISECONDS 0
#endif

namespace {

struct Stream {
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream()
    {
        if (Lame)
            lame_close(Lame);
    }

    lame_t Lame = nullptr;
    std::uint32_t Channels = 0;
    std::uint32_t SamplesPerChannel = 0; // most a chunk may hold
    std::uint32_t OutputBufferSize = 0;
    std::uint32_t Chunks = 0; // counted in the failing test variant only
    bool Flushed = false;
};

// Streams being encoded, by handle, and the most recently closed one, kept for its tag.
// Calls for one stream must not overlap; different streams may be used from different
// threads. Whatever is left is freed when the library is unloaded.
class StreamTable {
public:
    HBE_STREAM Add(std::unique_ptr<Stream> stream)
    {
        std::lock_guard lock(mutex_);
        kept_.reset();
        const HBE_STREAM handle = nextHandle_++;
        open_.emplace(handle, std::move(stream));
        return handle;
    }

    // An open stream, or null. The stream stays valid until its own handle is closed.
    Stream* Find(HBE_STREAM handle)
    {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(handle);
        return it == open_.end() ? nullptr : it->second.get();
    }

    // Ends a stream. A flushed stream is kept for its tag in place of the previous one;
    // any other is freed, and with it the previous one, so that a tag is never written
    // for a stream other than the last closed.
    bool Close(HBE_STREAM handle)
    {
        std::unique_ptr<Stream> stream;
        std::unique_ptr<Stream> previous;
        {
            std::lock_guard lock(mutex_);
            const auto it = open_.find(handle);
            if (it == open_.end())
                return false;
            stream = std::move(it->second);
            open_.erase(it);
            previous = std::move(kept_);
            if (stream->Flushed) {
                kept_ = std::move(stream);
                keptHandle_ = handle;
            }
        }
        return true;
    }

    // Hands over the kept stream when it is the given one (any handle: 0).
    std::unique_ptr<Stream> TakeKept(HBE_STREAM handle)
    {
        std::lock_guard lock(mutex_);
        if (!kept_ || (handle != 0 && handle != keptHandle_))
            return nullptr;
        return std::move(kept_);
    }

private:
    std::mutex mutex_;
    std::map<HBE_STREAM, std::unique_ptr<Stream>> open_;
    HBE_STREAM nextHandle_ = 1;
    std::unique_ptr<Stream> kept_;
    HBE_STREAM keptHandle_ = 0;
};

StreamTable& Streams()
{
    static StreamTable table;
    return table;
}

// LAME reports through stderr by default; a library must stay quiet.
void Silent(const char*, va_list) {}

bool ModeOf(std::int32_t mode, MPEG_mode& lameMode, std::uint32_t& channels)
{
    switch (mode) {
    case BE_MP3_MODE_MONO:
        lameMode = MONO;
        channels = 1;
        return true;
    case BE_MP3_MODE_STEREO:
        lameMode = STEREO;
        channels = 2;
        return true;
    case BE_MP3_MODE_JSTEREO:
        lameMode = JOINT_STEREO;
        channels = 2;
        return true;
    default: // LAME has no dual-channel mode
        return false;
    }
}

BE_ERR ErrorOf(int lameResult)
{
    return lameResult == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
}

// "/dev/fd/N" names the open descriptor N: the file is then reached through a copy of
// the descriptor itself, never looked up by name. Anything else is a path.
FILE* OpenForTag(const char* mp3Path)
{
    // LAME reads past a leading ID3v2 tag before it writes, hence "rb+".
    constexpr std::string_view prefix = "/dev/fd/";
    const std::string_view path = mp3Path;
    if (!path.starts_with(prefix))
        return std::fopen(mp3Path, "rb+");
    const std::string_view digits = path.substr(prefix.size());
    int fd = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error != std::errc() || end != digits.data() + digits.size() || fd < 0)
        return nullptr;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    FILE* file = ::fdopen(copy, "rb+");
    if (!file)
        ::close(copy);
    return file;
}

// The callers refuse a null path before taking the stream, so a bad call leaves the kept
// stream for a good one.
BE_ERR WriteTag(std::unique_ptr<Stream> stream, const char* mp3Path)
{
    if (!stream)
        return BE_ERR_INVALID_HANDLE;
    FILE* file = OpenForTag(mp3Path);
    if (!file)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    lame_mp3_tags_fid(stream->Lame, file);
    return std::fclose(file) == 0 ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_FORMAT_PARAMETERS;
}

} // namespace

LAME_ENC_EXPORT BE_ERR beInitStream(PBE_CONFIG config, uint32_t* samplesPerChunk,
                                    uint32_t* outputBufferSize, HBE_STREAM* stream,
                                    uint32_t, uint32_t,
                                    const char*, const char*, const char*, const char*,
                                    const char*, const char*, const char*,
                                    uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    if (!config || !samplesPerChunk || !outputBufferSize || !stream)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (config->dwConfig != BE_CONFIG_LAME)
        return BE_ERR_INVALID_FORMAT;
    const auto& lhv1 = config->format.LHV1;
    if (lhv1.dwStructVersion != CURRENT_STRUCT_VERSION || lhv1.dwStructSize != CURRENT_STRUCT_SIZE)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;

    MPEG_mode mode = STEREO;
    std::uint32_t channels = 0;
    if (!ModeOf(lhv1.nMode, mode, channels))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // At the given rate only: no resampling, no presets, and never a bit rate LAME would
    // quietly replace. dwMpegVersion follows from the rate. Variable bit rate is LAME's
    // own by quality (the new method), between dwBitrate and dwMaxBitrate (0: the
    // highest the rate has).
    if (lhv1.dwReSampleRate != 0 && lhv1.dwReSampleRate != lhv1.dwSampleRate)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (!mp3bitrates::IsValid(lhv1.dwSampleRate, lhv1.dwBitrate))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (lhv1.nPreset != LQP_NOPRESET || lhv1.dwEmphasis > 3)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const bool vbr = lhv1.bEnableVBR != 0;
    if (vbr
        && (lhv1.nVBRQuality < 0 || lhv1.nVBRQuality > 9
            || (lhv1.dwMaxBitrate != 0
                && (!mp3bitrates::IsValid(lhv1.dwSampleRate, lhv1.dwMaxBitrate) || lhv1.dwMaxBitrate < lhv1.dwBitrate))
            || (lhv1.nVbrMethod != VBR_METHOD_DEFAULT && lhv1.nVbrMethod != VBR_METHOD_NEW
                && lhv1.nVbrMethod != VBR_METHOD_MTRH)))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;

    auto encoder = std::make_unique<Stream>();
    encoder->Lame = lame_init();
    if (!encoder->Lame)
        return BE_ERR_NO_MORE_HANDLES;
    lame_t lame = encoder->Lame;
    lame_set_errorf(lame, Silent);
    lame_set_debugf(lame, Silent);
    lame_set_msgf(lame, Silent);

    const int rate = static_cast<int>(lhv1.dwSampleRate);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, static_cast<int>(channels));
    lame_set_mode(lame, mode);
    if (vbr) {
        lame_set_VBR(lame, vbr_mtrh);
        lame_set_VBR_q(lame, lhv1.nVBRQuality);
        lame_set_VBR_min_bitrate_kbps(lame, static_cast<int>(lhv1.dwBitrate));
        lame_set_VBR_max_bitrate_kbps(lame, static_cast<int>(lhv1.dwMaxBitrate != 0
                                                                 ? lhv1.dwMaxBitrate
                                                                 : mp3bitrates::ForRate(lhv1.dwSampleRate).back()));
    } else {
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, static_cast<int>(lhv1.dwBitrate));
    }
    // The low byte is the quality only when the high byte vouches for it.
    const unsigned quality = lhv1.nQuality & 0xFFu;
    if ((lhv1.nQuality >> 8) == (~quality & 0xFFu))
        lame_set_quality(lame, static_cast<int>(quality));
    lame_set_disable_reservoir(lame, lhv1.bNoRes ? 1 : 0);
    lame_set_bWriteVbrTag(lame, lhv1.bWriteVBRHeader ? 1 : 0);
    lame_set_error_protection(lame, lhv1.bCRC ? 1 : 0);
    lame_set_copyright(lame, lhv1.bCopyright ? 1 : 0);
    lame_set_original(lame, lhv1.bOriginal ? 1 : 0);
    lame_set_extension(lame, lhv1.bPrivate ? 1 : 0);
    lame_set_emphasis(lame, static_cast<int>(lhv1.dwEmphasis));
    lame_set_strict_ISO(lame, lhv1.bStrictIso ? 1 : 0);
    lame_set_write_id3tag_automatic(lame, 0);

    if (lame_init_params(lame) < 0 || lame_get_out_samplerate(lame) != rate
        || (!vbr && lame_get_brate(lame) != static_cast<int>(lhv1.dwBitrate)))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;

    const auto frame = static_cast<std::uint32_t>(lame_get_framesize(lame));
    encoder->Channels = channels;
    encoder->SamplesPerChannel = frame;
    // LAME's own worst case for n samples per channel is 1.25 n + 7200 bytes, which also
    // covers the 7200 bytes a flush may produce.
    encoder->OutputBufferSize = frame + frame / 4 + 7200;

    *samplesPerChunk = frame * channels;
    *outputBufferSize = encoder->OutputBufferSize;
    *stream = Streams().Add(std::move(encoder));
    return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT BE_ERR beEncodeChunkFloatS16NI(HBE_STREAM handle, uint32_t samplesPerChannel,
                                               float* left, float* right, uint8_t* output,
                                               uint32_t* outputBytes)
{
    Stream* stream = Streams().Find(handle);
    if (!stream || stream->Flushed)
        return BE_ERR_INVALID_HANDLE;
    if (!output || !outputBytes)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *outputBytes = 0;
    if (samplesPerChannel > stream->SamplesPerChannel)
        return BE_ERR_BUFFER_TOO_SMALL;
    // Mono takes no right channel: a right buffer there means the caller expects a
    // mix-down this library does not do.
    const bool stereo = stream->Channels == 2;
    if (samplesPerChannel > 0 && (!left || stereo != (right != nullptr)))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (LAME_ENC_FAIL_AT_CHUNK != 0 && ++stream->Chunks == LAME_ENC_FAIL_AT_CHUNK)
        return BE_ERR_BUFFER_TOO_SMALL;
    if (LAME_ENC_STALL_AT_CHUNK != 0 && ++stream->Chunks == LAME_ENC_STALL_AT_CHUNK)
        std::this_thread::sleep_for(std::chrono::milliseconds(LAME_ENC_STALL_MILLISECONDS));

    const int bytes = lame_encode_buffer_float(stream->Lame, left, right,
                                               static_cast<int>(samplesPerChannel), output,
                                               static_cast<int>(stream->OutputBufferSize));
    if (bytes < 0)
        return ErrorOf(bytes);
    *outputBytes = static_cast<std::uint32_t>(bytes);
    return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT BE_ERR beDeinitStream(HBE_STREAM handle, uint8_t* output, uint32_t* outputBytes)
{
    Stream* stream = Streams().Find(handle);
    if (!stream || stream->Flushed)
        return BE_ERR_INVALID_HANDLE;
    if (!output || !outputBytes)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *outputBytes = 0;
    const int bytes = LAME_ENC_FAIL_FLUSH ? -2
                                          : lame_encode_flush(stream->Lame, output,
                                                              static_cast<int>(stream->OutputBufferSize));
    if (bytes < 0)
        return ErrorOf(bytes);
    stream->Flushed = true;
    *outputBytes = static_cast<std::uint32_t>(bytes);
    return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT BE_ERR beCloseStream(HBE_STREAM handle)
{
    return Streams().Close(handle) ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_HANDLE;
}

LAME_ENC_EXPORT BE_ERR beWriteVBRHeader(const char* mp3Path)
{
    if (!mp3Path)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    return WriteTag(Streams().TakeKept(0), mp3Path);
}

LAME_ENC_EXPORT BE_ERR beWriteInfoTag(HBE_STREAM handle, const char* mp3Path)
{
    if (handle == 0)
        return BE_ERR_INVALID_HANDLE;
    if (!mp3Path)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    return WriteTag(Streams().TakeKept(handle), mp3Path);
}
