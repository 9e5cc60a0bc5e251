/*
 * Encodes one MP3 file on several threads by cutting its samples into overlapping segments, each
 * encoded by a worker in its own stream. PlanSegments sizes the segments. Take fills them on the
 * calling thread and queues each full one, carrying its tail into the next. Workers encode queued
 * segments and keep only their own frames, and the calling thread writes finished segments
 * strictly in index order through the sink, summing bytes, music frames and their CRC. Finish
 * queues the last segment, waits until it is written and hands over its stream.
 */
#include "SegmentEncoder.h"

#include "Mp3Stream.h"
#include "ThisProcess.h"
#include "Tick.h"

#include <algorithm>
#include <chrono>
#include <numeric>

namespace {

// Below about 5 s of 44.1 kHz audio per segment the warm-up and the stream's start cost
// more than the second core brings (see bench/RESULTS.md).
constexpr std::uint32_t MinBodyFrames = 192;
// Input of the segments in flight: 24 MiB, whatever the number of workers.
constexpr std::size_t SegmentMemory = 24u << 20;

// Cuts an encoder stream's bytes into frames and keeps the ones wanted: from frame skip
// on, at most want of them.
class FrameCutter {
public:
    FrameCutter(std::uint32_t frameBytes, std::uint32_t skip, std::uint32_t want, std::vector<std::uint8_t>& kept)
        : frameBytes_(frameBytes), skip_(skip), want_(want), kept_(kept)
    {
    }

    // False when the bytes are no frames of the stream.
    bool Add(const std::uint8_t* bytes, std::size_t count)
    {
        // Bytes gather in pending_ because the encoder's output need not end on a frame boundary;
        // an incomplete frame waits for the next call.
        pending_.insert(pending_.end(), bytes, bytes + count);
        std::size_t at = 0;
        // Four bytes hold the whole frame header, which is all that is needed to know the frame's
        // length.
        while (pending_.size() - at >= 4) {
            if (pending_[at] != 0xFF || (pending_[at + 1] & 0xE0) != 0xE0)
                return false;
            // At one bit rate and sample rate every frame is frameBytes_ long, plus one byte when
            // its padding bit is set.
            const std::size_t length = frameBytes_ + ((pending_[at + 2] >> 1) & 1); // padding bit
            if (pending_.size() - at < length)
                break;
            // Frames before skip_ are counted and dropped, as are those after want_ have been
            // kept: skip 3 and want 2 keep frames 3 and 4 only.
            if (seen_ >= skip_ && keptFrames_ < want_) {
                kept_.insert(kept_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(at),
                             pending_.begin() + static_cast<std::ptrdiff_t>(at + length));
                ++keptFrames_;
            }
            ++seen_;
            at += length;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }

    bool Complete() const { return keptFrames_ == want_; }
    std::uint32_t Kept() const { return keptFrames_; }

private:
    const std::uint32_t frameBytes_;
    const std::uint32_t skip_;
    const std::uint32_t want_;
    std::vector<std::uint8_t>& kept_;
    std::vector<std::uint8_t> pending_;
    std::uint32_t seen_ = 0;
    std::uint32_t keptFrames_ = 0;
};

} // namespace

int EncoderThreads(int setting)
{
    return std::min(setting >= 1 ? setting : AvailableCores(), MaxEncoderThreads);
}

std::size_t SegmentLayout::SegmentSamples() const
{
    return std::size_t{BodyFrames + WarmUp + Lookahead} * FrameSamples * Channels;
}

std::size_t SegmentLayout::OverlapSamples() const
{
    // The overlap is the tail of a segment that the next one starts with: its warm-up and
    // lookahead frames.
    return std::size_t{WarmUp + Lookahead} * FrameSamples * Channels;
}

std::optional<SegmentLayout> PlanSegments(std::uint32_t rate, std::uint32_t channels, std::uint32_t kbps,
                                          std::uint32_t samplesPerChunk, int workers, std::uint64_t totalSamples)
{
    // Splitting needs at least two workers and at least one sample per channel in a chunk.
    if (rate == 0 || channels == 0 || samplesPerChunk < channels || workers < 2)
        return std::nullopt;
    SegmentLayout layout;
    layout.Channels = channels;
    layout.Kbps = kbps;
    layout.FrameSamples = samplesPerChunk / channels;
    layout.TagFrame = StartsWithTagFrame(rate, channels, kbps);
    // MPEG 1 frames hold 144000 x kbit/s / rate bytes, MPEG 2 and 2.5 frames half that; a
    // frame is padded by a byte whenever the fractions add up to one, so the padding
    // repeats after the frames whose fractions add up to a whole number.
    const std::uint64_t perFrame = (rate >= 32000 ? 144000ull : 72000ull) * kbps;
    // Example at 44100 Hz and 128 kbit/s: 18432000 / 44100 gives 417 bytes with 42300 left over;
    // gcd(42300, 44100) is 900, so the padding repeats every 44100 / 900 = 49 frames.
    layout.FrameBytes = static_cast<std::uint32_t>(perFrame / rate);
    const std::uint64_t fraction = perFrame % rate;
    const std::uint64_t period = fraction == 0 ? 1 : rate / std::gcd(fraction, std::uint64_t{rate});

    const std::uint64_t frames = totalSamples / samplesPerChunk;
    const std::uint64_t extra = layout.WarmUp + layout.Lookahead;
    // The fixed memory is shared by workers + 2 segments, and most is how many frames of input one
    // segment may hold.
    const std::uint64_t segmentBytes = SegmentMemory / static_cast<std::uint64_t>(workers + 2);
    const std::uint64_t most = segmentBytes / (std::uint64_t{samplesPerChunk} * sizeof(std::int32_t));
    // Aims at two segments per worker, rounded up: 10000 frames and 4 workers give a body of 1250
    // frames.
    const std::uint64_t wanted = (frames + 2ull * workers - 1) / (2ull * workers);
    std::uint64_t body = std::min(std::max<std::uint64_t>(wanted, MinBodyFrames), most > extra ? most - extra : 0);
    // A body of whole padding periods keeps each segment's frames on the same step of the padding
    // cycle; stepping back one period keeps it within memory.
    body = (body + period - 1) / period * period;
    if (body + extra > most)
        body -= period;
    // A body below the minimum, or a file shorter than two bodies and one overlap, is not split.
    if (body < MinBodyFrames || frames < 2 * body + extra)
        return std::nullopt;
    layout.BodyFrames = static_cast<std::uint32_t>(body);
    return layout;
}

SegmentEncoder::SegmentEncoder(FileJob& job, EncoderLibrary& lame, const BE_CONFIG& config,
                               SegmentLayout layout, int workers, Sink sink, ProgressPacer& pacer)
    : job_(job), lame_(lame), config_(config), layout_(layout), sink_(std::move(sink)), pacer_(pacer),
      workerCount_(std::max(workers, 1))
{
    // One segment per worker being encoded, one being filled, one done and waiting its turn.
    for (int i = 0; i < workerCount_ + 2; ++i)
        segments_.push_back(std::make_unique<Segment>());
    joined_.Kbps = layout_.Kbps;
}

SegmentEncoder::~SegmentEncoder()
{
    // Set first so that a worker still encoding gives up its segment at the next chunk instead of
    // finishing it.
    abandon_.store(true, std::memory_order_release);
    StopWorkers();
    // A stream is left only in a final segment that was encoded but never written; writing it
    // hands its stream on.
    for (const auto& segment : segments_)
        if (segment->Stream != 0)
            lame_.CloseStream(segment->Stream);
}

void SegmentEncoder::Start()
{
    for (int i = 0; i < workerCount_; ++i) {
        workers_.push_back(std::make_unique<WorkerThread>());
        workers_.back()->Start([this] { Work(); });
    }
}

void SegmentEncoder::StopWorkers()
{
    {
        // stop_ changes under the mutex so that a worker between checking its predicate and
        // waiting cannot miss the notification.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    queued_.notify_all();
    // Workers look at the stop between frames: each ends within one encoder call.
    for (const auto& worker : workers_)
        while (!worker->WaitFor(100)) {
        }
    workers_.clear();
}

void SegmentEncoder::Work()
{
    for (;;) {
        Segment* segment = nullptr;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            segment = queue_.front();
            queue_.pop_front();
        }
        segment->Stage.store(Encoding, std::memory_order_relaxed);
        // An exception becomes a Failed segment for the writer to report in order, instead of
        // ending the thread.
        try {
            Encode(*segment);
        } catch (...) {
            segment->Failed = Failure::Exception;
        }
        {
            // The stage is stored under the mutex so that AwaitNext's predicate, checked under the
            // same mutex, cannot miss it just before waiting.
            std::lock_guard lock(mutex_);
            segment->Stage.store(segment->Failed == Failure::None ? Encoded : Failed, std::memory_order_release);
        }
        ended_.notify_one();
    }
}

void SegmentEncoder::Encode(Segment& segment)
{
    ConversionRun& run = *job_.Run;
    BE_CONFIG config = config_;
    std::uint32_t samplesPerChunk = 0;
    std::uint32_t outputBufferSize = 0;
    HBE_STREAM stream = 0;
    const BE_ERR init = OpenMp3Stream(lame_, config, samplesPerChunk, outputBufferSize, stream);
    const auto fail = [&](Failure failure, BE_ERR code) {
        segment.Failed = failure;
        segment.Code = code;
        lame_.CloseStream(stream);
    };
    if (init != BE_ERR_SUCCESSFUL)
        return fail(Failure::Init, init);

    const std::uint32_t tag = layout_.TagFrame ? 1 : 0;
    // Segment 0 keeps its tag frame, body and warm-up frames. Each later one drops its fresh
    // stream's tag and warm-up frames, whose audio the segment before already gave, and keeps its
    // body. The final one keeps all that remains.
    const std::uint32_t skip = segment.Index == 0 ? 0 : tag + layout_.WarmUp;
    const std::uint32_t want = segment.Final         ? UINT32_MAX
                             : segment.Index == 0    ? tag + layout_.BodyFrames + layout_.WarmUp
                                                     : layout_.BodyFrames;
    segment.Output.clear();
    FrameCutter cutter(layout_.FrameBytes, skip, want, segment.Output);

    const bool mono = layout_.Channels == 1;
    const std::size_t chunk = std::size_t{layout_.FrameSamples} * layout_.Channels;
    std::vector<float> left(layout_.FrameSamples);
    std::vector<float> right(mono ? 0 : layout_.FrameSamples);
    std::vector<std::uint8_t> output(outputBufferSize);
    // Feeding stops once the wanted frames are out; the remaining input was only there to bring
    // them out.
    for (std::size_t at = 0; at < segment.Filled && !cutter.Complete(); at += chunk) {
        // A paused worker sleeps, but wakes when the run stops or the segment is abandoned.
        while (run.Paused.IsSet() && run.Running.IsSet() && !abandon_.load(std::memory_order_acquire))
            Sleep(100);
        if (abandon_.load(std::memory_order_acquire))
            return fail(Failure::Abandoned, 0);
        const auto count = static_cast<std::uint32_t>(std::min(chunk, segment.Filled - at));
        const std::uint32_t perChannel = SplitForEncoder(segment.Input.data() + at, count, mono, left.data(), right.data());
        std::uint32_t bytes = 0;
        const BE_ERR result = lame_.EncodeChunkFloatS16NI(stream, perChannel, left.data(),
                                                          mono ? nullptr : right.data(), output.data(), &bytes);
        if (result != BE_ERR_SUCCESSFUL)
            return fail(Failure::Chunk, result);
        if (!cutter.Add(output.data(), bytes))
            return fail(Failure::Chunk, BE_ERR_INVALID_FORMAT);
        job_.Rings->Encoded.fetch_add(count, std::memory_order_relaxed);
    }
    // A segment that is not the last ends with frames of its own; only the last one (or
    // one whose frames its lookahead did not bring out) is flushed.
    if (!cutter.Complete()) {
        std::uint32_t bytes = 0;
        const BE_ERR result = lame_.DeinitStream(stream, output.data(), &bytes);
        if (result != BE_ERR_SUCCESSFUL)
            return fail(Failure::Flush, result);
        if (!cutter.Add(output.data(), bytes))
            return fail(Failure::Chunk, BE_ERR_INVALID_FORMAT);
    }
    segment.Frames = cutter.Kept();
    if (segment.Final)
        segment.Stream = stream; // kept for the tag, closed after every other stream
    else
        lame_.CloseStream(stream);
}

BlockResult SegmentEncoder::Take(const std::int32_t* samples, std::uint32_t count)
{
    if (failed_)
        return BlockResult::Abort;
    const std::size_t capacity = layout_.SegmentSamples();
    std::uint32_t done = 0;
    while (done < count) {
        if (!current_ && !(current_ = AcquireSegment()))
            return BlockResult::Abort;
        Segment& segment = *current_;
        // A block may end one segment and continue in the next, so it is copied in pieces up to
        // each segment's capacity.
        const std::size_t n = std::min<std::size_t>(count - done, capacity - segment.Filled);
        std::copy(samples + done, samples + done + n, segment.Input.begin() + static_cast<std::ptrdiff_t>(segment.Filled));
        segment.Filled += n;
        done += static_cast<std::uint32_t>(n);
        if (segment.Filled < capacity)
            continue;
        // The next segment starts with this one's warm-up and lookahead frames for its own.
        carry_.assign(segment.Input.end() - static_cast<std::ptrdiff_t>(layout_.OverlapSamples()), segment.Input.end());
        Dispatch(segment, false);
        if (!(current_ = AcquireSegment()))
            return BlockResult::Abort;
        // The new segment starts with the overlap, so its Filled begins at OverlapSamples rather
        // than 0.
        std::copy(carry_.begin(), carry_.end(), current_->Input.begin());
        current_->Filled = carry_.size();
    }
    // Finished segments are written after each block, but not while paused.
    if (!job_.Run->Paused.IsSet() && !WriteDone())
        return BlockResult::Abort;
    // A sink that failed lets this block through and asks the caller to stop and finish.
    return writeFailed_ ? BlockResult::StopAndFinish : BlockResult::Taken;
}

SegmentEncoder::Result SegmentEncoder::Finish()
{
    Result result;
    if (failed_)
        return result;
    // When no block came at all, an empty segment is acquired so that there is a final segment to
    // dispatch.
    if (!current_ && !(current_ = AcquireSegment()))
        return result;
    Dispatch(*current_, true);
    current_ = nullptr;
    // Any failure while waiting for the final segment to be written leaves the result unfinished.
    while (!lastWritten_)
        if (!AwaitNext())
            return result;
    StopWorkers();
    result.Finished = true;
    result.Stream = std::exchange(lastStream_, 0);
    result.Joined = joined_;
    return result;
}

SegmentEncoder::Segment* SegmentEncoder::AcquireSegment()
{
    for (;;) {
        for (const auto& segment : segments_) {
            if (segment->Stage.load(std::memory_order_acquire) != Free)
                continue;
            segment->Input.resize(layout_.SegmentSamples());
            segment->Filled = 0;
            // Indexes count up from 0; they choose the frames each segment keeps and the order in
            // which segments are written.
            segment->Index = nextIndex_++;
            segment->Final = false;
            segment->Frames = 0;
            segment->Stream = 0;
            segment->Failed = Failure::None;
            segment->Code = 0;
            segment->Stage.store(Filling, std::memory_order_relaxed);
            return segment.get();
        }
        // Every segment is in flight: wait for the oldest to be done and written.
        if (!AwaitNext())
            return nullptr;
    }
}

bool SegmentEncoder::AwaitNext()
{
    ConversionRun& run = *job_.Run;
    // While paused no segment is awaited or written: a short sleep, then the caller's loop checks
    // again.
    if (run.Paused.IsSet() && run.Running.IsSet()) {
        Sleep(100);
        return true;
    }
    {
        std::unique_lock lock(mutex_);
        // The wait lasts at most until the pacer is due, so progress ticks keep coming while a
        // segment encodes.
        ended_.wait_for(lock, std::chrono::milliseconds(pacer_.UntilDue()), [this] { return NextEnded(); });
    }
    if (!WriteDone())
        return false;
    if (!lastWritten_)
        pacer_.Tick();
    return true;
}

bool SegmentEncoder::NextEnded() const
{
    for (const auto& segment : segments_) {
        // Only the segment due next counts; a later one that ended first must wait, so that the
        // output stays in order.
        if (segment->Index != nextToWrite_)
            continue;
        const int stage = segment->Stage.load(std::memory_order_acquire);
        if (stage == Encoded || stage == Failed)
            return true;
    }
    return false;
}

void SegmentEncoder::Dispatch(Segment& segment, bool final)
{
    const std::uint64_t frame = std::uint64_t{layout_.FrameSamples} * layout_.Channels;
    const std::uint64_t warmUp = segment.Index == 0 ? 0 : layout_.WarmUp * frame;
    segment.Final = final;
    // Samples counted as written: a final segment's fill less its repeated warm-up, and for any
    // other segment exactly its kept frames.
    segment.Samples = final ? segment.Filled - warmUp
                            : (segment.Index == 0 ? layout_.BodyFrames + layout_.WarmUp : layout_.BodyFrames) * frame;
    segment.Stage.store(Queued, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(&segment);
    }
    queued_.notify_one();
}

bool SegmentEncoder::WriteDone()
{
    if (failed_)
        return false;
    ConversionRun& run = *job_.Run;
    for (;;) {
        Segment* next = nullptr;
        for (const auto& segment : segments_)
            if (segment->Index == nextToWrite_ && segment->Stage.load(std::memory_order_relaxed) != Free)
                next = segment.get();
        if (!next)
            return true;
        const int stage = next->Stage.load(std::memory_order_acquire);
        if (stage == Failed) {
            Report(*next);
            return false;
        }
        if (stage != Encoded)
            return true;

        const std::uint8_t* bytes = next->Output.data();
        std::size_t count = next->Output.size();
        // A failing sink does not stop the writing: the counts and CRC go on, and Take then
        // answers StopAndFinish.
        if (!sink_(bytes, count))
            writeFailed_ = true;
        joined_.Bytes += count;
        std::uint32_t frames = next->Frames;
        if (next->Index == 0 && layout_.TagFrame && frames > 0) {
            // The tag frame is no music: the tag's CRC and frame count leave it out.
            const std::size_t tagFrame = layout_.FrameBytes + ((bytes[2] >> 1) & 1);
            bytes += tagFrame;
            count -= tagFrame;
            --frames;
        }
        // The CRC and frame count run over the music frames of every segment in write order, as
        // one stream would give them.
        joined_.MusicCrc = Crc16(joined_.MusicCrc, bytes, count);
        joined_.MusicFrames += frames;
        run.CountWritten(job_.Task(), next->Samples);
        if (next->Final) {
            lastStream_ = std::exchange(next->Stream, 0);
            lastWritten_ = true;
        }
        ++nextToWrite_;
        // Free is stored last, so AcquireSegment reuses the slot only after its output has gone to
        // the sink.
        next->Stage.store(Free, std::memory_order_relaxed);
        if (lastWritten_)
            return true;
    }
}

void SegmentEncoder::Report(const Segment& segment)
{
    // failed_ makes Take and Finish refuse further work; abandon_ makes the other workers give up
    // their segments at the next chunk.
    failed_ = true;
    abandon_.store(true, std::memory_order_release);
    ConversionRun& run = *job_.Run;
    const auto code = static_cast<unsigned long>(segment.Code);
    switch (segment.Failed) {
    case Failure::Init:
        run.PostLogf(LogError, LogText::ErrorOpeningStream, code);
        break;
    case Failure::Chunk:
        run.PostLogf(LogError, LogText::EncodeChunkFailed, code);
        break;
    case Failure::Flush:
        run.PostLogf(LogError, LogText::ExitStreamFailed, code);
        break;
    case Failure::Exception:
    case Failure::Abandoned:
    case Failure::None:
        run.PostLogf(LogError, LogText::EncodingError, job_.Task().DestPath.c_str());
        break;
    }
    run.Fail();
}
