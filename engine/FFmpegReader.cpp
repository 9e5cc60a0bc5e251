#include "FFmpegReader.h"

#include "AnsiPath.h"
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

// The packets of a source through its decoder into the queue, and the one line about
// what went wrong on the way: a read error, a file cut short, damaged packets skipped.
class PacketDecoder {
public:
    PacketDecoder(ConversionRun& run, FFmpegSource& source, FrameQueue& queue)
        : run_(run), source_(source), queue_(queue), decoder_(source.Decoder()), rate_(source.Rate()),
          packet_(av_packet_alloc()), frame_(av_frame_alloc())
    {
        if (!packet_ || !frame_)
            throw std::bad_alloc();
    }
    ~PacketDecoder()
    {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }
    PacketDecoder(const PacketDecoder&) = delete;
    PacketDecoder& operator=(const PacketDecoder&) = delete;

    // Decodes to the end of the packets (or a read error), a change of format or a cancel.
    // False when it stopped before the end, having said why where there is a why.
    bool Run()
    {
        while (run_.Running.IsSet()) {
            const int read = source_.ReadPacket(packet_);
            if (read < 0 && read != AVERROR_EOF)
                readError_ = read;
            // The end of the packets, or a read error, flushes out what the decoder holds.
            const bool last = read < 0;
            const double seconds = last ? 0.0 : PacketSeconds();
            const int sent = avcodec_send_packet(decoder_, last ? nullptr : packet_);
            av_packet_unref(packet_);
            if (sent < 0 && sent != AVERROR_EOF)
                Damaged(seconds);
            if (!Drain(seconds))
                return false;
            if (last)
                return true;
        }
        return false;
    }

    void ReportEnd() const
    {
        // A cut file's last packet is damaged too; that the file ends early says more.
        const std::int64_t recorded = source_.RecordedFrames();
        const bool cutShort = source_.EndedEarly()
            || (recorded >= 0 && damaged_ == 0 && queue_.Frames() < static_cast<std::uint64_t>(recorded));
        if (cutShort)
            run_.PostLogf(LogWarning, LogText::SourceCutShort, queue_.Seconds(), static_cast<double>(recorded) / rate_);
        else if (readError_ != 0)
            run_.PostLogf(LogWarning, LogText::DecodingStoppedEarly, queue_.Seconds(), FFmpegErrorText(readError_).c_str());
        else if (damaged_ > 0)
            run_.PostLogf(LogWarning, LogText::DamagedDataSkipped, firstDamageAt_, missing_);
    }

private:
    // A decoder keeps failing on what it holds: it will not get further.
    static constexpr int MostErrorsInARow = 64;

    double PacketSeconds() const
    {
        const std::int64_t frames = packet_->duration > 0
            ? av_rescale_q(packet_->duration, source_.Stream()->time_base, AVRational{1, rate_})
            : decoder_->frame_size;
        return static_cast<double>(frames) / rate_;
    }

    void Damaged(double seconds)
    {
        if (damaged_++ == 0)
            firstDamageAt_ = queue_.Seconds();
        missing_ += seconds;
    }

    // Queues every frame the decoder has ready. False when decoding must stop.
    bool Drain(double packetSeconds)
    {
        for (int errors = 0;;) {
            const int received = avcodec_receive_frame(decoder_, frame_);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0) {
                if (errors++ == 0)
                    Damaged(packetSeconds);
                if (errors == MostErrorsInARow) {
                    run_.PostLogf(LogWarning, LogText::DecodingStoppedEarly, queue_.Seconds(),
                                  FFmpegErrorText(received).c_str());
                    return false;
                }
                continue;
            }
            errors = 0;
            const bool changed = frame_->sample_rate != rate_ || frame_->ch_layout.nb_channels != source_.Channels();
            if (changed) {
                ReportFormatChange();
                av_frame_unref(frame_);
                return false;
            }
            const bool queued = queue_.Push(frame_);
            av_frame_unref(frame_);
            if (!queued) {
                if (!queue_.Problem().empty())
                    run_.PostLogf(LogWarning, LogText::DecodingStoppedEarly, queue_.Seconds(), queue_.Problem().c_str());
                return false;
            }
        }
    }

    // Decoding stops where the stream changes its rate or channels: the chain is built for
    // the first ones. What that left out is the container's estimate.
    void ReportFormatChange() const
    {
        const std::int64_t whole = source_.Container()->duration;
        const double rest = whole > 0 ? std::max(static_cast<double>(whole) / AV_TIME_BASE - queue_.Seconds(), 0.0) : 0.0;
        run_.PostLogf(LogWarning, LogText::FormatChangeStop, queue_.Seconds(), static_cast<long>(frame_->sample_rate),
                      ChannelWords(frame_->ch_layout.nb_channels).c_str(), rest);
    }

    ConversionRun& run_;
    FFmpegSource& source_;
    FrameQueue& queue_;
    AVCodecContext* decoder_;
    const int rate_;
    AVPacket* packet_;
    AVFrame* frame_;
    int readError_ = 0;
    int damaged_ = 0; // packets
    double firstDamageAt_ = 0;
    double missing_ = 0; // seconds
};

} // namespace

int DecodeWithFFmpeg(FileJob& job, std::uint32_t largestDrain)
{
    ConversionRun& run = *job.Run;
    const CConversionTask& task = job.Task();
    SampleRing& ring = job.Rings->DecodedRing;

    FFmpegSource source(ToAnsiPath(task.SourcePath), static_cast<std::uint8_t>(task.InputFormat), true);
    // A block must leave room for the chain's drain, as for the other readers.
    const std::uint32_t room = ring.Capacity - 1 - std::min(largestDrain, ring.Capacity - 1);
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

    FrameQueue queue(run, ring, source.Rate(), source.Channels(), std::min(BlockFrames, fitting),
                     MasksDecodedSamples(run.Settings, source.Lossy()), source.RecordedFrames());
    PacketDecoder decoder(run, source, queue);
    if (decoder.Run())
        decoder.ReportEnd();
    return 1;
}
