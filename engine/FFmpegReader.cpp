#include "FFmpegReader.h"

#include "AnsiPath.h"
#include "EffectsChain.h"
#include "FFmpegSource.h"
#include "Tick.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

constexpr std::uint32_t BlockFrames = 4096;

// Decoded frames on their way into the ring: converted to interleaved 32-bit samples,
// masked, cut at the length the container records, and queued as the ring makes room.
class FrameQueue {
public:
    FrameQueue(ConversionRun& run, SampleRing& ring, int rate, int channels, std::uint32_t blockFrames, bool mask,
               std::int64_t limit)
        : run_(run), ring_(ring), rate_(rate), channels_(static_cast<std::uint32_t>(channels)),
          blockSamples_(blockFrames * channels_), mask_(mask), limit_(limit)
    {
    }
    ~FrameQueue() { swr_free(&converter_); }
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Queues one decoded frame. False when Running was cleared or the samples cannot be
    // converted (Problem() then says why).
    bool Push(const AVFrame* frame)
    {
        std::uint64_t frames = static_cast<std::uint64_t>(std::max(frame->nb_samples, 0));
        if (limit_ >= 0)
            frames = std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(limit_) - std::min<std::uint64_t>(queued_, limit_));
        if (frames == 0)
            return run_.Running.IsSet();
        if (!Converter(frame))
            return false;
        samples_.resize(frames * channels_);
        auto* out = reinterpret_cast<std::uint8_t*>(samples_.data());
        const int converted = swr_convert(converter_, &out, static_cast<int>(frames),
                                          const_cast<const std::uint8_t**>(frame->extended_data),
                                          static_cast<int>(frames));
        if (converted < 0) {
            problem_ = FFmpegErrorText(converted);
            return false;
        }
        const std::uint32_t count = static_cast<std::uint32_t>(converted) * channels_;
        if (mask_) {
            for (std::uint32_t i = 0; i < count; ++i)
                samples_[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(samples_[i]) & SampleMask);
        }
        return Queue(samples_.data(), count);
    }

    std::uint64_t Frames() const { return queued_; }
    double Seconds() const { return static_cast<double>(queued_) / rate_; }
    const std::string& Problem() const { return problem_; }

private:
    // The converter for the frame's sample format; the rate and the channels stay.
    bool Converter(const AVFrame* frame)
    {
        if (converter_ && frame->format == format_)
            return true;
        swr_free(&converter_);
        format_ = frame->format;
        AVChannelLayout layout{};
        int ready = av_channel_layout_copy(&layout, &frame->ch_layout);
        if (ready >= 0)
            ready = swr_alloc_set_opts2(&converter_, &layout, AV_SAMPLE_FMT_S32, rate_, &layout,
                                        static_cast<AVSampleFormat>(frame->format), rate_, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (ready >= 0)
            ready = swr_init(converter_);
        if (ready < 0) {
            problem_ = FFmpegErrorText(ready);
            return false;
        }
        return true;
    }

    // Whole frames, a block at most at a time, each when the ring has room for it.
    bool Queue(const std::int32_t* samples, std::uint32_t count)
    {
        while (count > 0) {
            if (!run_.Running.IsSet())
                return false;
            const std::uint32_t piece = std::min(count, blockSamples_);
            if (ring_.Free() < piece) {
                Sleep(1);
                continue;
            }
            ring_.Write(samples, piece);
            samples += piece;
            count -= piece;
            queued_ += piece / channels_;
        }
        return true;
    }

    ConversionRun& run_;
    SampleRing& ring_;
    const int rate_;
    const std::uint32_t channels_;
    const std::uint32_t blockSamples_;
    const bool mask_;
    const std::int64_t limit_;
    SwrContext* converter_ = nullptr;
    int format_ = -1;
    std::vector<std::int32_t> samples_;
    std::uint64_t queued_ = 0;
    std::string problem_;
};

// Damaged packets, skipped: where the first was and how much audio they held.
struct Damage {
    int Packets = 0;
    double FirstAt = 0;
    double Missing = 0;

    void Add(double at, double seconds)
    {
        if (Packets++ == 0)
            FirstAt = at;
        Missing += seconds;
    }
};

std::string ChannelWords(int channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : FormatLine("%d channels", channels);
}

} // namespace

int ReadFFmpeg(FileJob& job)
{
    ConversionRun& run = *job.Run;
    const CConversionTask& task = job.Task();
    SampleRing& ring = job.Rings->DecodedRing;

    FFmpegSource source(ToAnsiPath(task.SourcePath), static_cast<std::uint8_t>(task.InputFormat), true);
    // A block must leave room for the chain's drain, as for the other readers.
    const std::uint32_t room = ring.Capacity - 1 - std::min(LargestDrain(), ring.Capacity - 1);
    const std::uint32_t fitting = source.Channels() > 0 ? room / static_cast<std::uint32_t>(source.Channels()) : 0;
    if (!source || fitting == 0) {
        const std::string why = source ? FormatLine("%d channels are too many", source.Channels()) : source.Problem();
        run.PostLogf(LogError, LogText::CouldNotOpenFile, task.SourcePath.c_str());
        run.PostReason(ReasonText::CannotOpen, task.SourcePath.c_str(), why.c_str());
        return 0;
    }
    if (source.Rate() != task.InputRate || source.Channels() != task.InputChannels) {
        run.PostLogf(LogError, LogText::SourceChanged, task.SourcePath.c_str());
        return 0;
    }

    const int rate = source.Rate();
    const AVRational perFrame{1, rate};
    const AVRational timeBase = source.Stream()->time_base;
    FrameQueue queue(run, ring, rate, source.Channels(), std::min(BlockFrames, fitting),
                     MasksDecodedSamples(run.Settings, source.Lossy()), source.RecordedFrames());
    AVCodecContext* decoder = source.Decoder();
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (!packet || !frame) {
        av_frame_free(&frame);
        av_packet_free(&packet);
        throw std::bad_alloc();
    }

    Damage damage;
    int readError = 0;
    bool flushed = false;
    bool stop = false;
    while (!stop && !flushed && run.Running.IsSet()) {
        const int read = source.ReadPacket(packet);
        if (read < 0 && read != AVERROR_EOF)
            readError = read;
        // The end of the packets, or a read error, flushes out what the decoder holds.
        flushed = read < 0;
        const double packetSeconds = read >= 0 && packet->duration > 0
            ? static_cast<double>(av_rescale_q(packet->duration, timeBase, perFrame)) / rate
            : static_cast<double>(decoder->frame_size) / rate;
        int sent = avcodec_send_packet(decoder, flushed ? nullptr : packet);
        av_packet_unref(packet);
        if (sent < 0 && sent != AVERROR_EOF)
            damage.Add(queue.Seconds(), packetSeconds);
        for (;;) {
            const int received = avcodec_receive_frame(decoder, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0) {
                if (sent >= 0)
                    damage.Add(queue.Seconds(), packetSeconds);
                sent = received;
                continue;
            }
            if (frame->sample_rate != rate || frame->ch_layout.nb_channels != source.Channels()) {
                const AVFormatContext* container = source.Container();
                const double whole = container->duration > 0 ? static_cast<double>(container->duration) / AV_TIME_BASE : 0.0;
                run.PostLogf(LogWarning, LogText::FormatChangeStop, queue.Seconds(), static_cast<long>(frame->sample_rate),
                             ChannelWords(frame->ch_layout.nb_channels).c_str(), std::max(whole - queue.Seconds(), 0.0));
                av_frame_unref(frame);
                stop = true;
                break;
            }
            const bool queued = queue.Push(frame);
            av_frame_unref(frame);
            if (!queued) {
                if (!queue.Problem().empty())
                    run.PostLogf(LogWarning, LogText::DecodingStoppedEarly, queue.Seconds(), queue.Problem().c_str());
                stop = true;
                break;
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (stop || !run.Running.IsSet())
        return 1;

    // One line for what went wrong: a cut file's last packet is damaged too, and its end
    // says more than that.
    const bool cutShort = source.EndedEarly()
        || (source.RecordedFrames() >= 0 && damage.Packets == 0
            && queue.Frames() < static_cast<std::uint64_t>(source.RecordedFrames()));
    if (readError != 0 && !cutShort)
        run.PostLogf(LogWarning, LogText::DecodingStoppedEarly, queue.Seconds(), FFmpegErrorText(readError).c_str());
    else if (cutShort)
        run.PostLogf(LogWarning, LogText::SourceCutShort, queue.Seconds(),
                     static_cast<double>(source.RecordedFrames()) / rate);
    else if (damage.Packets > 0)
        run.PostLogf(LogWarning, LogText::DamagedDataSkipped, damage.FirstAt, damage.Missing);
    return 1;
}
