#pragma once

#include <cstddef>
#include <cstdint>
#include <ebur128.h>
#include <memory>
#include <vector>

struct Ebur128Deleter {
    void operator()(ebur128_state* state) const;
};
using Ebur128Meter = std::unique_ptr<ebur128_state, Ebur128Deleter>;

// The true peak of a signal as libebur128 measures it, over all channels (linear, of full
// scale), without oversampling all of it: oversampling is most of a loudness pass's cost.
// A stretch whose sample peak, raised by the most the library's interpolation can add,
// stays at or under the peak found so far cannot raise it and skips the oversampler; the
// rest goes through it with enough of the signal around it that every value it yields is
// the one it yields for the whole signal. The result is the library's own figure.
// Samples are int32_t or float, as libebur128 takes them.
template <typename Sample>
class TruePeakScan {
public:
    // Throws std::bad_alloc when libebur128 cannot make its meter.
    TruePeakScan(unsigned channels, unsigned long rate);

    // Interleaved frames, in order. False when libebur128 refuses them.
    bool Add(const Sample* samples, std::size_t frames);

    double Peak() const { return peak_; }
    // Frames that went through the oversampler (some twice), and all frames given.
    std::uint64_t Oversampled() const { return oversampled_; }
    std::uint64_t Frames() const { return frames_; }

private:
    bool AddStretch(const Sample* samples, std::size_t frames);
    // Feeds frames to the oversampler; where counted, what it found raises the peak.
    bool Feed(const Sample* samples, std::size_t frames, bool counted);
    void Remember(const Sample* samples, std::size_t frames);

    Ebur128Meter meter_;
    unsigned channels_;
    double overshoot_;
    double peak_ = 0;
    std::vector<Sample> recent_; // the last frames given, to lead into a stretch
    bool continuous_ = true;     // the oversampler has had every frame up to here
    std::size_t owed_ = 0;       // frames it still needs after a stretch that went through
    std::uint64_t oversampled_ = 0;
    std::uint64_t frames_ = 0;
};

// The most libebur128's true-peak interpolation at rate can raise a sample peak: its answer
// to the signal that raises it most, alternating signs on both sides of a sign change.
double TruePeakOvershoot(unsigned long rate);

// The largest magnitude among samples, of full scale.
double SamplePeak(const std::int32_t* samples, std::size_t count);
double SamplePeak(const float* samples, std::size_t count);
