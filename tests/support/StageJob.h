#pragma once

// A job as the batch thread hands it to one stage, and helpers to feed and drain rings
// around a stage under test.

#include "AudioFormat.h"
#include "FileJob.h"
#include "RecordingRun.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace testaudio {

// Settings for a batch writing the given output format, the rest at their defaults.
inline ConversionSettings OutputTo(std::int16_t format)
{
    ConversionSettings settings;
    SetOutputFormat(settings, format);
    return settings;
}

// Its own run object unless given one (Running set, nothing paused) and its own rings.
struct StageJob {
    std::shared_ptr<RecordingRun> Run;
    FileJob Job;

    StageJob() : StageJob(std::make_shared<RecordingRun>()) {}
    explicit StageJob(const ConversionSettings& settings) : StageJob(std::make_shared<RecordingRun>(settings)) {}
    explicit StageJob(std::shared_ptr<RecordingRun> run) : Run(std::move(run))
    {
        Job.Run = Run;
        Job.Rings = std::make_shared<SampleRings>();
        Job.CurrentTask.EncoderRing = &Job.Rings->ProcessedRing;
        Run->Running.Set();
    }
    CConversionTask& Task() { return Job.CurrentTask; }
    SampleRing& Decoded() { return Job.Rings->DecodedRing; }
    SampleRing& Processed() { return Job.Rings->ProcessedRing; }
};

// A writer under test: its stage with the given settings, a folder for its output, and
// the ring it reads filled by the test.
struct WriterStage {
    TempDir Dir;
    StageJob Stage;

    explicit WriterStage(const ConversionSettings& settings) : Stage(settings) {}
    CConversionTask& Task() { return Stage.Task(); }
    ConversionRun& Run() { return *Stage.Run; }
    // Queues count samples from from into the ring the writer reads (all of them fit).
    void Queue(const std::vector<std::int32_t>& samples, std::size_t from = 0, std::size_t count = SIZE_MAX)
    {
        count = std::min(count, samples.size() - from);
        ASSERT_EQ(Stage.Processed().Write(samples.data() + from, static_cast<std::uint32_t>(count)), count);
    }
    // The samples expected for the file and the batch.
    void Expect(std::uint64_t total)
    {
        Task().TotalSamples = total;
        Run().BatchTotal = total;
    }
    std::uint64_t Done() const { return Stage.Run->FileDone.load(); }
};

// A job writing MP3 at rate with channels to dest, of a new run (made into run) with the
// given settings; totalSamples is the estimate of the file and of the batch.
inline FileJob Mp3Job(std::shared_ptr<RecordingRun>& run, const ConversionSettings& settings, std::uint32_t rate,
                      int channels, const std::string& dest, std::uint64_t totalSamples)
{
    run = std::make_shared<RecordingRun>(settings);
    run->BatchTotal = totalSamples;
    StageJob stage(run);
    CConversionTask& task = stage.Task();
    task.OutputFormat = Mp3;
    task.OutputRate = static_cast<std::int32_t>(rate);
    task.OutputChannels = channels;
    task.DestPath = dest;
    task.TotalSamples = totalSamples;
    return std::move(stage.Job);
}

// Samples as the readers queue them for MP3 output: the low bits cleared.
inline std::int32_t Masked(std::int32_t sample)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sample) & SampleMask);
}

inline std::vector<std::int32_t> Masked(std::vector<std::int32_t> samples)
{
    for (auto& s : samples)
        s = Masked(s);
    return samples;
}

// Empties a ring on its own thread, keeping what it took, for a stage that queues more
// than the ring holds.
class RingDrain {
public:
    explicit RingDrain(SampleRing& ring) : ring_(ring), thread_([this] { Drain(); }) {}
    ~RingDrain() { Stop(); }
    RingDrain(const RingDrain&) = delete;
    RingDrain& operator=(const RingDrain&) = delete;

    // Takes what is still queued, ends the thread and returns everything taken.
    std::vector<std::int32_t> Stop()
    {
        stop_.store(true, std::memory_order_release);
        if (thread_.joinable())
            thread_.join();
        return std::move(taken_);
    }

private:
    void Drain()
    {
        std::vector<std::int32_t> block(65536);
        for (;;) {
            const bool last = stop_.load(std::memory_order_acquire);
            const std::uint32_t n = ring_.Read(block.data(), static_cast<std::uint32_t>(block.size()), 0);
            taken_.insert(taken_.end(), block.begin(), block.begin() + n);
            if (n == 0) {
                if (last)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    SampleRing& ring_;
    std::atomic<bool> stop_{false};
    std::vector<std::int32_t> taken_;
    std::thread thread_;
};

// Everything queued in a ring (for stages that queue less than it holds).
inline std::vector<std::int32_t> TakeAll(SampleRing& ring)
{
    std::vector<std::int32_t> samples(ring.Readable(0));
    ring.Read(samples.data(), static_cast<std::uint32_t>(samples.size()), 0);
    return samples;
}

} // namespace testaudio
