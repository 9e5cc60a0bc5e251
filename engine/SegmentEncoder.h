#pragma once

#include "EncoderLibrary.h"
#include "FileJob.h"
#include "Mp3InfoTag.h"
#include "WorkerThread.h"
#include "WriterLoop.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Segment-parallel MP3 encoding. Without the bit reservoir every frame carries its own
// bits, so a stream can be cut at frame boundaries and the pieces encoded by streams of
// their own, each started a few frames before its piece so that the encoder's state has
// settled when the first kept frame comes, and the pieces' frames written in order.

// The most encoder streams one file uses at once.
inline constexpr int MaxEncoderThreads = 8;

// The encoder streams a file may use for the EncoderThreads setting: 1 is the single
// encoder, 2 and more that many, 0 the cores this process may run on; never more than
// MaxEncoderThreads.
int EncoderThreads(int setting);

// Where a stream is cut. Segment k takes the frames from k x BodyFrames on: the first adds
// its first BodyFrames + WarmUp frames to the file, every later one drops its first WarmUp
// frames and adds the next BodyFrames; each also takes Lookahead frames more, which the
// encoder needs before it gives out the last frame kept. The last segment takes whatever
// is left and is flushed. BodyFrames is a multiple of the stream's padding period, so each
// segment's stream pads the same frames as the single stream, and with the encoder
// settled after its warm-up its frames are the single stream's frames.
struct SegmentLayout {
    std::uint32_t Channels = 0;
    std::uint32_t Kbps = 0;
    std::uint32_t FrameSamples = 0; // per channel: one MPEG frame
    std::uint32_t FrameBytes = 0;   // one frame without its padding byte
    std::uint32_t BodyFrames = 0;
    std::uint32_t WarmUp = 8;
    std::uint32_t Lookahead = 2;
    bool TagFrame = false; // each stream starts with a frame kept for LAME's tag

    // Samples (over all channels) of a whole segment's input, and of the part the next
    // segment starts with.
    std::size_t SegmentSamples() const;
    std::size_t OverlapSamples() const;
};

// How a constant-bit-rate stream of about totalSamples (over all channels) is cut for the
// given number of workers; samplesPerChunk is the encoder's chunk, one frame over all
// channels. Nothing when the stream is too short to gain: it must make two segments of
// at least MinBodyFrames. Segments are long enough for each worker to get about two, and
// short enough for those in flight to stay within a fixed amount of memory.
std::optional<SegmentLayout> PlanSegments(std::uint32_t rate, std::uint32_t channels, std::uint32_t kbps,
                                          std::uint32_t samplesPerChunk, int workers, std::uint64_t totalSamples);

// Encodes one file's samples on worker threads, one encoder stream per segment. The file's
// encoder thread stays the only reader of the ring and the only writer of the file: it
// hands every sample taken to Take, and the segments' frames come back to it, in order,
// through the sink. Workers idle while the run is paused; they finish what was taken when
// Running is cleared, as the single encoder flushes what it was given.
class SegmentEncoder {
public:
    // Writes bytes to the file; false when they could not all be written (the sink posts
    // the line for that and clears Running).
    using Sink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;

    // While it waits for the workers it posts progress through pacer, which the writer's
    // loop shares.
    SegmentEncoder(FileJob& job, EncoderLibrary& lame, const BE_CONFIG& config, SegmentLayout layout,
                   int workers, Sink sink, ProgressPacer& pacer);
    SegmentEncoder(const SegmentEncoder&) = delete;
    SegmentEncoder& operator=(const SegmentEncoder&) = delete;
    // Stops the workers and waits for them; closes the streams still open.
    ~SegmentEncoder();

    // Starts the workers. Throws std::system_error when no thread can be made.
    void Start();

    // Takes samples from the ring, in order, and writes the segments done so far. Taken
    // (the run's counters grow as segments are written), StopAndFinish once a write
    // failed, Abort once an encoder call failed: its line is then posted and Running
    // cleared.
    BlockResult Take(const std::int32_t* samples, std::uint32_t count);

    struct Result {
        bool Finished = false; // false: an encoder call failed (posted, Running cleared)
        HBE_STREAM Stream = 0; // the last segment's stream, flushed and still open: the caller closes it
        JoinedStream Joined;
    };
    // After the last sample: encodes and writes everything taken.
    Result Finish();

private:
    enum State : int { Free, Filling, Queued, Encoding, Encoded, Failed };
    enum class Failure { None, Init, Chunk, Flush, Exception, Abandoned };

    struct Segment {
        std::vector<std::int32_t> Input;
        std::size_t Filled = 0;
        std::uint64_t Index = 0;
        bool Final = false;
        std::uint64_t Samples = 0; // what the segment adds to the file, over all channels
        std::vector<std::uint8_t> Output; // its frames, as they go into the file
        std::uint32_t Frames = 0;
        HBE_STREAM Stream = 0; // the last segment's, kept open for the tag
        Failure Failed = Failure::None;
        BE_ERR Code = 0;
        std::atomic<int> Stage{Free};
    };

    void Work();
    void Encode(Segment& segment);
    Segment* AcquireSegment();
    void Dispatch(Segment& segment, bool final);
    // Writes the segments that are done, in order; false after an encoder failure.
    bool WriteDone();
    // Waits for the next segment in order to end, at most until the pacer's next post, then
    // writes what is done; only idles while paused. False after an encoder failure.
    bool AwaitNext();
    bool NextEnded() const; // called with mutex_ held
    void Report(const Segment& segment);
    void StopWorkers();

    FileJob& job_;
    EncoderLibrary& lame_;
    const BE_CONFIG config_;
    const SegmentLayout layout_;
    const Sink sink_;
    ProgressPacer& pacer_;

    std::vector<std::unique_ptr<Segment>> segments_;
    Segment* current_ = nullptr;
    std::vector<std::int32_t> carry_; // the overlap on its way to the next segment
    std::uint64_t nextIndex_ = 0;
    std::uint64_t nextToWrite_ = 0;
    bool failed_ = false;
    bool writeFailed_ = false;
    bool lastWritten_ = false;
    HBE_STREAM lastStream_ = 0;
    JoinedStream joined_;

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable ended_; // a segment's encoding has ended
    std::deque<Segment*> queue_;
    bool stop_ = false;
    std::atomic<bool> abandon_{false};
    std::vector<std::unique_ptr<WorkerThread>> workers_;
    int workerCount_;
};
