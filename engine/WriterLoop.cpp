#include "WriterLoop.h"

#include "NewFile.h"
#include "Tick.h"

ProgressPacer::ProgressPacer(FileJob& job) : job_(job), last_(GetTickCount()) {}

void ProgressPacer::Tick()
{
    // Elapsed time, not a shifted tick: "now - 100" wraps for 100 ms after the tick count
    // does and would report at every turn of the loop.
    if (GetTickCount() - last_ > 100) {
        last_ = GetTickCount();
        job_.Run->ReportCounters(job_.Task(), false);
    }
}

std::uint32_t ProgressPacer::UntilDue() const
{
    const std::uint32_t elapsed = GetTickCount() - last_;
    return elapsed > 100 ? 0 : 101 - elapsed;
}

bool RunWriterLoop(FileJob& job, std::uint32_t chunk, std::int32_t* buffer,
                   const std::function<BlockResult(const std::int32_t*, std::uint32_t)>& write)
{
    ProgressPacer pacer(job);
    return RunWriterLoop(job, chunk, buffer, write, pacer);
}

bool RunWriterLoop(FileJob& job, std::uint32_t chunk, std::int32_t* buffer,
                   const std::function<BlockResult(const std::int32_t*, std::uint32_t)>& write,
                   ProgressPacer& pacer)
{
    ConversionRun& run = *job.Run;
    CConversionTask& task = job.Task();
    SampleRing& ring = *task.EncoderRing;

    while (run.Running.IsSet()) {
        if (run.Paused.IsSet()) {
            Sleep(100);
            continue;
        }
        pacer.Tick();

        std::uint32_t available = ring.Readable(0);
        bool last = false;
        if (available < chunk) {
            if (task.Decoding.IsSet() || task.Processing.IsSet()) {
                Sleep(1);
                continue;
            }
            // Both stages have ended: whatever they wrote before clearing their flags is
            // in the ring now, possibly more than the count read above.
            available = ring.Readable(0);
            last = available < chunk;
        }
        const std::uint32_t count = last ? available : chunk;
        ring.Read(buffer, count, 0);

        const BlockResult result = write(buffer, count);
        if (result == BlockResult::Abort)
            return false;
        if (result == BlockResult::StopAndFinish)
            return true;
        if (result == BlockResult::Written)
            run.CountWritten(task, count);
        if (last)
            break;
    }
    return true;
}

UniqueFd TakeOutputFile(FileJob& job)
{
    UniqueFd file = std::move(job.OutputFile);
    return file ? std::move(file) : CreateNewFile(job.Task().DestPath);
}
