#pragma once

// Plays the effects stage for a writer under test: feeds samples into the task's
// EncoderRing from its own thread, then clears Processing and Decoding. Header-only, so
// the support library stays free of the engine.

#include "FileJob.h"
#include "Tick.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace testaudio {

// Interleaved [-1, 1) samples as the engine's 32-bit full-scale integers.
inline std::vector<std::int32_t> FullScale(const std::vector<double>& samples)
{
    std::vector<std::int32_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<std::int32_t>(
            std::clamp(std::lround(samples[i] * 2147483648.0), -2147483648L, 2147483647L));
    return out;
}

class RingFeeder {
public:
    // Sets Decoding and Processing, then feeds on a new thread. Feeding stops early when
    // Running is cleared. After the first stopAfter samples, atStop (when given) runs on
    // the feeding thread and feeding ends there.
    RingFeeder(FileJob& job, std::vector<std::int32_t> samples,
               std::size_t stopAfter = SIZE_MAX, std::function<void()> atStop = {})
        : job_(job), samples_(std::move(samples)), stopAfter_(stopAfter), atStop_(std::move(atStop))
    {
        job_.Task().Decoding.Set();
        job_.Task().Processing.Set();
        thread_ = std::thread([this] { Feed(); });
    }
    RingFeeder(const RingFeeder&) = delete;
    RingFeeder& operator=(const RingFeeder&) = delete;
    ~RingFeeder() { Join(); }

    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Feed()
    {
        SampleRing& ring = *job_.Task().EncoderRing;
        const std::size_t end = std::min(samples_.size(), stopAfter_);
        std::size_t done = 0;
        while (done < end && job_.Run->Running.IsSet()) {
            const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(end - done, 65536));
            const std::uint32_t written = ring.Write(samples_.data() + done, count);
            done += written;
            if (written == 0)
                Sleep(1);
        }
        if (done == end && atStop_)
            atStop_();
        job_.Task().Processing.Clear();
        job_.Task().Decoding.Clear();
    }

    FileJob& job_;
    std::vector<std::int32_t> samples_;
    std::size_t stopAfter_;
    std::function<void()> atStop_;
    std::thread thread_;
};

} // namespace testaudio
