#include "Mp3Reader.h"

#include "AnsiPath.h"
#include "MpegFrames.h"
#include "PathChecks.h"
#include "Tick.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Closes the handle's stream however the reader leaves.
class StreamCloser {
public:
    explicit StreamCloser(mpg123_handle* handle) : handle_(handle) {}
    ~StreamCloser() { mpg123_close(handle_); }
    StreamCloser(const StreamCloser&) = delete;
    StreamCloser& operator=(const StreamCloser&) = delete;

private:
    mpg123_handle* handle_;
};

// What the decoder will deliver must be the task's format, and so must the stream
// itself: libmpg123 would otherwise resample or remix a stream that differs from what
// the task was built for.
bool DeliversTaskFormat(mpg123_handle* handle, const CConversionTask& task)
{
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK)
        return false;
    if (rate != task.InputRate || channels != task.InputChannels || encoding != MPG123_ENC_SIGNED_32)
        return false;
    mpg123_frameinfo frame{};
    if (mpg123_info(handle, &frame) != MPG123_OK)
        return false;
    const int streamChannels = frame.mode == MPG123_M_MONO ? 1 : 2;
    return frame.rate == task.InputRate && streamChannels == task.InputChannels;
}

// Every other MPEG rate and channel count, so that a stream changing its format partway
// comes back as MPG123_NEW_FORMAT. With no format to offer for the new frames libmpg123
// fails instead, and prints "Unable to set up output format!" to stderr even on a
// handle set quiet. The first format is still checked against the task's below.
void AcceptEveryOtherFormat(mpg123_handle* handle, const CConversionTask& task)
{
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i) {
        const int channels = rates[i] == task.InputRate ? (task.InputChannels == 1 ? MPG123_STEREO : MPG123_MONO)
                                                        : MPG123_MONO | MPG123_STEREO;
        mpg123_format(handle, rates[i], channels, MPG123_ENC_SIGNED_32);
    }
}

// Decoding stops where the stream changes its format: the chain is built for the first.
// The user learns how much of the file that left out.
void ReportFormatChange(FileJob& job, mpg123_handle* handle, int fd, std::uint64_t samplesQueued)
{
    const CConversionTask& task = job.Task();
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    mpg123_getformat(handle, &rate, &channels, &encoding);
    const double stoppedAt = static_cast<double>(samplesQueued) / (static_cast<double>(task.InputRate) * task.InputChannels);
    const double leftOut = MpegSecondsFrom(fd, mpg123_framepos(handle));
    job.Run->PostLogf(LogWarning, LogText::FormatChangeStop, stoppedAt, rate, ChannelWords(channels).c_str(),
                       leftOut);
}

// Damaged places in a stream. After an error libmpg123 looks for the next frame when it is
// read again, so decoding goes on past the damage. What that lost is what the encoder's
// tag promised and did not come; without a tag, the bytes jumped between the end of the
// last good frame and the next frame decoded, at the stream's average byte rate.
class DamageTally {
public:
    DamageTally(mpg123_handle* handle, int rate, int channels)
        : handle_(handle), rate_(rate), channels_(channels), firstFrame_(mpg123_framepos(handle))
    {
        // LAME's tag gives the encoder's delay, and with it the exact length.
        long delay = -1;
        double unused = 0;
        if (mpg123_getstate(handle, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0)
            promised_ = mpg123_length(handle);
    }

    // After a read that delivered count samples of the stream, queued in all so far.
    void Decoded(int status, std::uint32_t count)
    {
        if (count == 0)
            return;
        if (gapFrom_ >= 0) {
            skipped_ += std::max<std::int64_t>(mpg123_framepos(handle_) - gapFrom_, 0);
            gapFrom_ = -1;
            jumped_ = true;
        }
        mpg123_frameinfo frame{};
        if (status == MPG123_OK && mpg123_info(handle_, &frame) == MPG123_OK) {
            frameEnd_ = mpg123_framepos(handle_) + 4 + frame.framesize;
            bytesPerSecond_ = frame.bitrate * 125.0;
        }
    }

    // Damage begins after the last good frame, unless it is being jumped already.
    void Damaged(std::uint64_t queued)
    {
        if (gapFrom_ >= 0 || frameEnd_ < 0)
            return;
        gapFrom_ = frameEnd_;
        if (!jumped_)
            firstAt_ = Seconds(queued);
    }

    // An error that left the reader where the one before left it: reading on would not
    // get further.
    bool Stuck()
    {
        const std::int64_t at = mpg123_tell_stream(handle_);
        const bool stuck = at <= lastErrorAt_;
        lastErrorAt_ = at;
        return stuck;
    }

    // The warning for a stream decoded to its end: for the places jumped, or for a stream
    // that ended before its tag promised (damage at the end, with no frame after it, is
    // the end of the stream unless a tag says otherwise).
    void Report(ConversionRun& run, std::uint64_t queued) const
    {
        const double decoded = Seconds(queued);
        const double missing = promised_ >= 0 ? std::max(static_cast<double>(promised_) / rate_ - decoded, 0.0) : -1.0;
        // Less than a frame short of the tag's promise, nothing is missing: what was jumped
        // had been put between the frames.
        const bool short_ = missing < 0 || missing > LongestFrame / static_cast<double>(rate_);
        if (jumped_ && short_) {
            const double spanned = static_cast<double>(frameEnd_ - firstFrame_ - skipped_);
            const double byteRate = decoded > 0 && spanned > 0 ? spanned / decoded : bytesPerSecond_;
            const double jumped = byteRate > 0 ? static_cast<double>(skipped_) / byteRate : 0.0;
            run.PostLogf(LogWarning, LogText::DamagedDataSkipped, firstAt_, missing >= 0 ? missing : jumped);
        } else if (!jumped_ && missing >= 0 && short_) {
            run.PostLogf(LogWarning, LogText::SourceCutShort, decoded, static_cast<double>(promised_) / rate_);
        }
    }

    double Seconds(std::uint64_t samples) const
    {
        return static_cast<double>(samples) / (static_cast<double>(rate_) * channels_);
    }

private:
    static constexpr int LongestFrame = 1152; // samples per channel

    mpg123_handle* handle_;
    const int rate_;
    const int channels_;
    const std::int64_t firstFrame_;
    std::int64_t promised_ = -1;   // samples per channel, when the tag says
    std::int64_t frameEnd_ = -1;   // of the last good frame
    std::int64_t gapFrom_ = -1;    // where the damage being jumped starts, or -1
    std::int64_t lastErrorAt_ = -1;
    std::int64_t skipped_ = 0;     // bytes
    bool jumped_ = false;          // decoding went on past damage
    double firstAt_ = 0;
    double bytesPerSecond_ = 0;
};

bool DeliversTaskFormatNow(mpg123_handle* handle, const CConversionTask& task)
{
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    return mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK && rate == task.InputRate
        && channels == task.InputChannels;
}

} // namespace

int ReadMp3(FileJob& job)
{
    ConversionRun& run = *job.Run;
    const CConversionTask& task = job.Task();
    SampleRing& ring = job.Rings->DecodedRing;
    mpg123_handle* handle = job.Context->DecodeHandle();

    // The accepted formats only take effect for a stream opened after they are set.
    // Without automatic resampling a stream at another rate is refused when opened: it
    // would be refused below anyway, and setting up its resampling walks every frame an
    // Info tag claims (seconds for a forged count of billions).
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    mpg123_format_none(handle);
    if (mpg123_format(handle, task.InputRate, task.InputChannels, MPG123_ENC_SIGNED_32) != MPG123_OK
        || mpg123_format_support(handle, task.InputRate, MPG123_ENC_SIGNED_32) == 0) {
        run.PostLog(LogError, LogText::Mp3InvalidFormat);
        return 0;
    }
    AcceptEveryOtherFormat(handle, task);

    // The file is opened here and handed to libmpg123, so that the checks below read what
    // it decodes, even when the name is given to another file meanwhile.
    int problem = 0;
    const UniqueFd fd = OpenRegularFile(ToAnsiPath(task.SourcePath), &problem);
    if (!fd) {
        run.PostLogf(LogError, LogText::Mpg123Trouble, RegularFileProblemText(problem).c_str());
        return 0;
    }
    if (const std::string foreign = ForeignContainer(fd.Get()); !foreign.empty()) {
        run.PostLogf(LogError, LogText::Mpg123Trouble, foreign.c_str());
        return 0;
    }
    if (mpg123_open_fd(handle, fd.Get()) != MPG123_OK) {
        run.PostLogf(LogError, LogText::Mpg123Trouble, mpg123_strerror(handle));
        mpg123_close(handle);
        return 0;
    }
    StreamCloser closer(handle);

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK) {
        const std::string uncredible = MpegStreamProblem(fd.Get(), mpg123_framepos(handle));
        if (!uncredible.empty()) {
            run.PostLogf(LogError, LogText::Mpg123Trouble, uncredible.c_str());
            return 0;
        }
    }
    if (!DeliversTaskFormat(handle, task)) {
        run.PostLog(LogError, LogText::Mp3InvalidFormat);
        return 0;
    }

    // One decoded frame per read; never more than the ring can take, or the wait for
    // room would not end.
    const std::uint32_t blockSamples = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(mpg123_outblock(handle) / sizeof(std::int32_t), 1, ring.Capacity - 1));
    std::vector<std::int32_t> block(blockSamples);

    const bool mask = MasksDecodedSamples(run.Settings, true);
    std::uint64_t queued = 0;
    DamageTally damage(handle, task.InputRate, task.InputChannels);
    bool stray = false; // decoding what a stray frame header in damaged data announced
    while (run.Running.IsSet()) {
        if (ring.Free() < blockSamples) {
            Sleep(1);
            continue;
        }
        std::size_t bytes = 0;
        const int status = mpg123_read(handle, block.data(), block.size() * sizeof(std::int32_t), &bytes);
        const auto count = stray ? 0u
            : static_cast<std::uint32_t>(std::min<std::size_t>(bytes / sizeof(std::int32_t), blockSamples));
        for (std::uint32_t i = 0; i < count && mask; ++i)
            block[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(block[i]) & SampleMask);
        queued += ring.Write(block.data(), count);
        damage.Decoded(status, count);
        // What came with the end of the stream or a format change is queued.
        if (status == MPG123_OK)
            continue;
        if (status == MPG123_DONE) {
            damage.Report(run, queued);
            break;
        }
        if (status == MPG123_NEW_FORMAT) {
            stray = false;
            if (DeliversTaskFormatNow(handle, task))
                continue; // back from a stray header
            // Frames of another format that follow one another are a stream of its own; a
            // header alone in damaged data is noise in another format.
            if (MpegStreamProblem(fd.Get(), mpg123_framepos(handle)).empty()) {
                ReportFormatChange(job, handle, fd.Get(), queued);
                break;
            }
            stray = true;
            damage.Damaged(queued);
            continue;
        }
        if (damage.Stuck()) {
            run.PostLogf(LogWarning, LogText::DecodingStoppedEarly, damage.Seconds(queued), mpg123_strerror(handle));
            break;
        }
        damage.Damaged(queued);
    }
    return 1;
}
