#include "TruePeakScan.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <new>

namespace {

// Frames judged at once: short enough that a loud moment keeps little quiet signal
// around it in the oversampler.
constexpr std::size_t Stretch = 1024;
// Frames the oversampler is given before and after a stretch: more than its filter spans
// (13 frames at 4x oversampling, 25 at 2x), so that its values there are the whole
// signal's.
constexpr std::size_t Lead = 64;

int AddFrames(ebur128_state* meter, const std::int32_t* samples, std::size_t frames)
{
    return ebur128_add_frames_int(meter, samples, frames);
}

int AddFrames(ebur128_state* meter, const float* samples, std::size_t frames)
{
    return ebur128_add_frames_float(meter, samples, frames);
}

} // namespace

void Ebur128Deleter::operator()(ebur128_state* state) const
{
    ebur128_destroy(&state);
}

double TruePeakOvershoot(unsigned long rate)
{
    // Signs alternate outwards from a pair of equal samples: every tap of the half-sample
    // interpolation adds its full weight there.
    constexpr std::size_t Side = 64;
    constexpr float Level = 0.25f;
    std::vector<float> pattern(2 * Side);
    for (std::size_t k = 0; k < Side; ++k)
        pattern[Side - 1 - k] = pattern[Side + k] = k % 2 == 0 ? Level : -Level;
    Ebur128Meter probe(ebur128_init(1, rate, EBUR128_MODE_TRUE_PEAK));
    double peak = 0;
    if (!probe || ebur128_add_frames_float(probe.get(), pattern.data(), pattern.size()) != EBUR128_SUCCESS
        || ebur128_true_peak(probe.get(), 0, &peak) != EBUR128_SUCCESS)
        throw std::bad_alloc();
    // A little over, for the library's float rounding.
    return std::max(1.0, peak / Level) * 1.001;
}

double SamplePeak(const std::int32_t* samples, std::size_t count)
{
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<std::int64_t>(samples[i]);
        largest = std::max(largest, static_cast<std::uint32_t>(sample < 0 ? -sample : sample));
    }
    return largest / 2147483648.0;
}

double SamplePeak(const float* samples, std::size_t count)
{
    float largest = 0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, std::fabs(samples[i]));
    return largest;
}

template <typename Sample>
TruePeakScan<Sample>::TruePeakScan(unsigned channels, unsigned long rate)
    : meter_(ebur128_init(channels, rate, EBUR128_MODE_TRUE_PEAK)), channels_(channels),
      overshoot_(TruePeakOvershoot(rate))
{
    if (!meter_)
        throw std::bad_alloc();
    recent_.reserve(Lead * channels);
}

template <typename Sample>
bool TruePeakScan<Sample>::Add(const Sample* samples, std::size_t frames)
{
    for (std::size_t at = 0; at < frames; at += Stretch)
        if (!AddStretch(samples + at * channels_, std::min(Stretch, frames - at)))
            return false;
    return true;
}

template <typename Sample>
bool TruePeakScan<Sample>::AddStretch(const Sample* samples, std::size_t frames)
{
    // Until a whole lead-in has been seen, everything goes through.
    const bool leadKnown = frames_ >= Lead;
    frames_ += frames;
    if (!leadKnown || overshoot_ * SamplePeak(samples, frames * channels_) > peak_) {
        // The oversampler's first values depend on the frames just before.
        if (!continuous_ && !Feed(recent_.data(), recent_.size() / channels_, false))
            return false;
        if (!Feed(samples, frames, true))
            return false;
        continuous_ = true;
        owed_ = Lead;
    } else {
        // The last values of what went through depend on the frames just after.
        const std::size_t tail = std::min(owed_, frames);
        if (tail > 0 && !Feed(samples, tail, true))
            return false;
        owed_ -= tail;
        continuous_ = continuous_ && tail == frames;
    }
    Remember(samples, frames);
    return true;
}

template <typename Sample>
bool TruePeakScan<Sample>::Feed(const Sample* samples, std::size_t frames, bool counted)
{
    if (AddFrames(meter_.get(), samples, frames) != EBUR128_SUCCESS)
        return false;
    oversampled_ += frames;
    for (unsigned channel = 0; counted && channel < channels_; ++channel) {
        double peak = 0;
        if (ebur128_prev_true_peak(meter_.get(), channel, &peak) == EBUR128_SUCCESS)
            peak_ = std::max(peak_, peak);
    }
    return true;
}

template <typename Sample>
void TruePeakScan<Sample>::Remember(const Sample* samples, std::size_t frames)
{
    const std::size_t keep = Lead * channels_;
    const std::size_t count = frames * channels_;
    if (count >= keep) {
        recent_.assign(samples + (count - keep), samples + count);
        return;
    }
    recent_.insert(recent_.end(), samples, samples + count);
    if (recent_.size() > keep)
        recent_.erase(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(recent_.size() - keep));
}

template class TruePeakScan<std::int32_t>;
template class TruePeakScan<float>;
