#pragma once

#include "FileJob.h"
#include "UniqueFd.h"

#include <cstdint>
#include <functional>

// What a writer did with one block.
enum class BlockResult {
    Written,        // go on
    Taken,          // go on; the writer counts the samples itself once they are in the file
    StopAndFinish,  // leave the loop; the writer still finishes its file
    Abort,          // leave the loop; the writer gives up without finishing
};

// The loop both writers share: idles while Paused (100 ms), posts progress at most every
// 100 ms, takes blocks of chunk samples from the task's EncoderRing, and after the
// decoder and the effects have both ended takes what is left as a last, shorter (maybe
// empty) block. Each block is handed to write with its sample count; samples written are
// added to the run's counters (a writer that returns Taken counts them itself once they
// are in the file). Ends when Running is cleared, after the last block, or when write
// returns StopAndFinish or Abort. Returns false only for Abort.
bool RunWriterLoop(FileJob& job, std::uint32_t chunk, std::int32_t* buffer,
                   const std::function<BlockResult(const std::int32_t* samples, std::uint32_t count)>& write);

// Posts the file's progress at most every 100 ms, counted from its making.
class ProgressPacer {
public:
    explicit ProgressPacer(FileJob& job);
    // Posts the counters when more than 100 ms have passed since the last post.
    void Tick();
    // Milliseconds until Tick posts again: how long a writer waiting elsewhere may sleep.
    std::uint32_t UntilDue() const;

private:
    FileJob& job_;
    std::uint32_t last_;
};

// The loop above, with a pacer it shares with a writer that also waits elsewhere.
bool RunWriterLoop(FileJob& job, std::uint32_t chunk, std::int32_t* buffer,
                   const std::function<BlockResult(const std::int32_t* samples, std::uint32_t count)>& write,
                   ProgressPacer& pacer);

// The writer's output file: the one the batch thread created for the job, or else a new
// one under DestPath (never an existing file). Empty, with errno set, when none can be had.
UniqueFd TakeOutputFile(FileJob& job);
