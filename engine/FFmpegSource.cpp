#include "FFmpegSource.h"

#include "LogLines.h"
#include "NewFile.h"
#include "PathChecks.h"
#include "SourceFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

constexpr int IoBufferBytes = 65536;
// How long probing may decode a stream to count its frames.
constexpr std::chrono::seconds DecodeBudget{5};

// The demuxers a format may be read with, in the order tried.
std::string_view DemuxersOf(std::uint8_t format)
{
    switch (format) {
    case WavSource: case Rf64Source: return "wav";
    case W64Source: return "w64";
    case Mp3Source: return "mp3";
    case FlacSource: return "flac";
    case OggSource: case OpusSource: return "ogg";
    case AiffSource: return "aiff";
    case CafSource: return "caf";
    case AuSource: return "au";
    case VocSource: return "voc";
    case M4aSource: case Mp4Source: return "mov";
    case AacSource: return "aac";
    case WmaSource: return "asf";
    case Ac3Source: return "ac3";
    case Eac3Source: return "eac3";
    case DtsSource: return "dts";
    case MkaSource: case WebmSource: return "matroska";
    case ApeSource: return "ape";
    case WvSource: return "wv";
    case TtaSource: return "tta";
    case MpcSource: return "mpc8 mpc";
    case AmrSource: return "amr";
    default: return "";
    }
}

// Containers whose stream length is the exact count of frames decoded: an MP4 track's
// duration follows its edit list, the lossless ones store their sample count.
bool RecordsExactLength(const AVInputFormat* demuxer)
{
    const std::string_view name = demuxer->name;
    return name.starts_with("mov,") || name == "wv" || name == "tta";
}

// Codecs whose every frame holds as many samples as av_get_audio_frame_duration2 tells
// from the packet alone, so their length is counted without decoding.
bool FramesAllAlike(AVCodecID codec)
{
    return codec == AV_CODEC_ID_AAC || codec == AV_CODEC_ID_AC3 || codec == AV_CODEC_ID_EAC3
        || codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3;
}

// A container may name other files (an MP4's data references, a playlist): none is opened.
int RefuseNested(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

void QuietLibraries()
{
    static std::once_flag once;
    // Errors reach the user as our lines, with FFmpeg's words where they help.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Frames a packet's side data tells the decoder to drop, at its start and its end.
std::int64_t SkippedFrames(const AVPacket* packet)
{
    std::size_t size = 0;
    const std::uint8_t* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    return skip && size >= 8 ? static_cast<std::int64_t>(AV_RL32(skip)) + AV_RL32(skip + 4) : 0;
}

} // namespace

std::string FFmpegErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

FFmpegSource::FFmpegSource(const std::string& path, std::uint8_t format, bool decode)
{
    QuietLibraries();
    int problem = 0;
    fd_ = OpenRegularFile(path, &problem);
    if (!fd_) {
        problem_ = RegularFileProblemText(problem);
        return;
    }
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0 || st.st_size == 0) {
        problem_ = ReasonText::EmptyFile;
        return;
    }
    size_ = st.st_size;
    if (OpenContainer(format) && FindStream() && CheckNotEncrypted() && decode)
        OpenDecoder();
}

FFmpegSource::~FFmpegSource()
{
    av_packet_free(&firstPacket_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&container_);
    if (io_)
        av_freep(&io_->buffer);
    avio_context_free(&io_);
}

bool FFmpegSource::OpenContainer(std::uint8_t format)
{
    std::string_view demuxers = DemuxersOf(format);
    int result = AVERROR_DEMUXER_NOT_FOUND;
    while (!demuxers.empty()) {
        const std::size_t space = demuxers.find(' ');
        const std::string name(demuxers.substr(0, space));
        demuxers.remove_prefix(space == std::string_view::npos ? demuxers.size() : space + 1);
        const AVInputFormat* demuxer = av_find_input_format(name.c_str());
        if (!demuxer)
            continue;
        // Each try starts from the first byte, with buffers of its own.
        avformat_close_input(&container_);
        if (io_)
            av_freep(&io_->buffer);
        avio_context_free(&io_);
        at_ = 0;
        auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferBytes));
        io_ = buffer ? avio_alloc_context(buffer, IoBufferBytes, 0, this, &FFmpegSource::ReadBytes, nullptr,
                                          &FFmpegSource::SeekTo)
                     : nullptr;
        container_ = io_ ? avformat_alloc_context() : nullptr;
        if (!container_) {
            av_free(buffer);
            problem_ = FFmpegErrorText(AVERROR(ENOMEM));
            return false;
        }
        container_->pb = io_;
        container_->io_open = RefuseNested;
        result = avformat_open_input(&container_, nullptr, demuxer, nullptr); // frees container_ on failure
        if (result >= 0)
            return true;
    }
    problem_ = result == AVERROR_DEMUXER_NOT_FOUND ? FormatLine("FFmpeg cannot read %s files", SourceFormatName(format))
                                                   : FFmpegErrorText(result);
    return false;
}

bool FFmpegSource::FindStream()
{
    const auto firstAudio = [this]() -> AVStream* {
        for (unsigned i = 0; i < container_->nb_streams; ++i)
            if (container_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                return container_->streams[i];
        return nullptr;
    };
    stream_ = firstAudio();
    const bool exact = RecordsExactLength(container_->iformat);
    // An MP4 file's header says all there is; other containers are read a little way in.
    const bool known = stream_ && stream_->codecpar->sample_rate > 0 && stream_->codecpar->ch_layout.nb_channels > 0
        && stream_->codecpar->codec_id != AV_CODEC_ID_NONE;
    if (!known || !exact) {
        const int result = avformat_find_stream_info(container_, nullptr);
        if (result < 0 && !stream_) {
            problem_ = FFmpegErrorText(result);
            return false;
        }
        stream_ = firstAudio();
    }
    if (!stream_) {
        problem_ = ReasonText::NoAudioStream;
        return false;
    }
    for (unsigned i = 0; i < container_->nb_streams; ++i)
        if (container_->streams[i] != stream_)
            container_->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters* codec = stream_->codecpar;
    if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) {
        problem_ = ReasonText::NoRateOrChannels;
        return false;
    }
    if (!avcodec_find_decoder(codec->codec_id)) {
        problem_ = FormatLine(ReasonText::NoDecoder, avcodec_get_name(codec->codec_id));
        return false;
    }
    if (exact && stream_->duration > 0)
        recordedFrames_ = av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, codec->sample_rate});
    return true;
}

bool FFmpegSource::CheckNotEncrypted()
{
    const std::uint32_t tag = stream_->codecpar->codec_tag;
    bool encrypted = tag == MKTAG('d', 'r', 'm', 's') || tag == MKTAG('e', 'n', 'c', 'a')
        || av_stream_get_side_data(stream_, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr);
    // Common encryption shows in each packet.
    firstPacket_ = av_packet_alloc();
    if (!firstPacket_) {
        problem_ = FFmpegErrorText(AVERROR(ENOMEM));
        return false;
    }
    AVPacket* packet = firstPacket_;
    firstPacket_ = nullptr;
    if (ReadPacket(packet) >= 0) {
        encrypted = encrypted || av_packet_get_side_data(packet, AV_PKT_DATA_ENCRYPTION_INFO, nullptr);
        firstPacket_ = packet;
    } else {
        av_packet_free(&packet);
    }
    if (encrypted)
        problem_ = ReasonText::Encrypted;
    return !encrypted;
}

bool FFmpegSource::OpenDecoder()
{
    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    decoder_ = avcodec_alloc_context3(codec);
    int result = decoder_ ? avcodec_parameters_to_context(decoder_, stream_->codecpar) : AVERROR(ENOMEM);
    if (result >= 0) {
        decoder_->pkt_timebase = stream_->time_base;
        decoder_->thread_count = 1; // the file's other stages have threads of their own
        result = avcodec_open2(decoder_, codec, nullptr);
    }
    if (result < 0) {
        problem_ = FFmpegErrorText(result);
        return false;
    }
    return true;
}

int FFmpegSource::Rate() const
{
    return stream_ ? stream_->codecpar->sample_rate : 0;
}

int FFmpegSource::Channels() const
{
    return stream_ ? stream_->codecpar->ch_layout.nb_channels : 0;
}

bool FFmpegSource::Lossy() const
{
    const AVCodecDescriptor* codec = stream_ ? avcodec_descriptor_get(stream_->codecpar->codec_id) : nullptr;
    // Codecs that may be either (WavPack, DTS) are taken for lossless.
    return codec && (codec->props & AV_CODEC_PROP_LOSSY) != 0 && (codec->props & AV_CODEC_PROP_LOSSLESS) == 0;
}

int FFmpegSource::ReadPacket(AVPacket* packet)
{
    if (firstPacket_) {
        av_packet_move_ref(packet, firstPacket_);
        av_packet_free(&firstPacket_);
        return 0;
    }
    for (;;) {
        const int result = av_read_frame(container_, packet);
        if (result < 0)
            return result;
        if (packet->stream_index == stream_->index) {
            ++packetsRead_;
            return result;
        }
        av_packet_unref(packet);
    }
}

bool FFmpegSource::EndedEarly() const
{
    // Only the containers that record the exact length list their packets for certain.
    return recordedFrames_ >= 0 && stream_->nb_frames > 0 && packetsRead_ < stream_->nb_frames;
}

std::int64_t FFmpegSource::CountFrames()
{
    if (recordedFrames_ >= 0)
        return recordedFrames_;
    // Whether the packets tell their frames: the first one shows it.
    const bool alike = FramesAllAlike(stream_->codecpar->codec_id) && firstPacket_
        && av_get_audio_frame_duration2(stream_->codecpar, firstPacket_->size) > 0;
    if (alike)
        return SumPacketFrames();
    return decoder_ || OpenDecoder() ? DecodedFrames() : -1;
}

std::int64_t FFmpegSource::EstimatedFrames() const
{
    const int rate = Rate();
    if (stream_->duration > 0)
        return av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, rate});
    if (container_->duration > 0)
        return av_rescale(container_->duration, rate, AV_TIME_BASE);
    return 0;
}

std::int64_t FFmpegSource::SumPacketFrames()
{
    AVPacket* packet = av_packet_alloc();
    std::int64_t frames = 0;
    // A packet that tells nothing (damaged) gives nothing decoded either.
    while (packet && ReadPacket(packet) >= 0) {
        const int duration = av_get_audio_frame_duration2(stream_->codecpar, packet->size);
        frames += std::max<std::int64_t>(duration - SkippedFrames(packet), 0);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return frames;
}

std::int64_t FFmpegSource::DecodedFrames()
{
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t frames = 0;
    bool ended = !packet || !frame;
    // A few bytes may stand for hours of sound; past the budget the container's estimate
    // stands in for the count.
    const auto end = std::chrono::steady_clock::now() + DecodeBudget;
    while (!ended) {
        if (std::chrono::steady_clock::now() > end) {
            av_frame_free(&frame);
            av_packet_free(&packet);
            return std::max(frames, EstimatedFrames());
        }
        ended = ReadPacket(packet) < 0;
        avcodec_send_packet(decoder_, ended ? nullptr : packet); // a damaged packet gives nothing
        av_packet_unref(packet);
        while (avcodec_receive_frame(decoder_, frame) >= 0) {
            frames += frame->nb_samples;
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return frames;
}

int FFmpegSource::ReadBytes(void* self, std::uint8_t* into, int size)
{
    auto* source = static_cast<FFmpegSource*>(self);
    const std::size_t got = ReadAt(source->fd_.Get(), into, static_cast<std::size_t>(std::max(size, 0)), source->at_);
    if (got == 0)
        return AVERROR_EOF;
    source->at_ += static_cast<std::int64_t>(got);
    return static_cast<int>(got);
}

std::int64_t FFmpegSource::SeekTo(void* self, std::int64_t offset, int whence)
{
    auto* source = static_cast<FFmpegSource*>(self);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return source->size_;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += source->at_;
        break;
    case SEEK_END:
        offset += source->size_;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    source->at_ = offset;
    return offset;
}
