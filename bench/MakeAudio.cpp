// bench-make-audio: writes a music-like 16-bit PCM WAV file for the benchmarks: chords of
// decaying tones with harmonics, panned across the channels, over a little noise, with a
// silent gap now and then. Deterministic for a given seed, so every machine converts the
// same audio.
//
//   bench-make-audio OUT.wav SECONDS RATE CHANNELS [SEED]

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A 64-bit linear congruential generator; the same seed always yields the same sequence, which is
// what keeps the output the same from run to run.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t Next()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // Shifting by 33 keeps the top 31 bits, so Next is at most 2^31 - 1 and Uniform's division
        // by 2^31 stays below 1.
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    double Uniform() { return Next() / 2147483648.0; } // [0, 1)
    double Between(double low, double high) { return low + (high - low) * Uniform(); }

private:
    std::uint64_t state_;
};

// One partial of a note: a rotating phasor is far cheaper than sin() per sample.
struct Partial {
    // The defaults are a phasor that never turns and has zero amplitude, so a default Partial adds
    // nothing.
    double Re = 1, Im = 0, StepRe = 1, StepIm = 0, Amplitude = 0;
};

struct Note {
    std::vector<Partial> Partials;
    // Envelope is multiplied by Decay once per frame, so it falls geometrically from its start of
    // 0.05 to 0.12.
    double Envelope = 0, Decay = 1;
    double Pan = 0.5; // 0 left .. 1 right
};

constexpr double Pi = 3.14159265358979323846;

Note MakeNote(Random& random, double rate)
{
    static const int scale[] = {0, 2, 4, 5, 7, 9, 11};
    // A major-scale degree plus zero to three octaves above 110 Hz: index 4 (7 semitones) and two
    // octaves give 31 semitones, which is about 659 Hz.
    const int semitone = scale[random.Next() % 7] + 12 * static_cast<int>(random.Next() % 4);
    const double frequency = 110.0 * std::pow(2.0, semitone / 12.0);
    Note note;
    note.Envelope = random.Between(0.05, 0.12);
    // The per-frame factor that divides the envelope by e over 0.3 to 1.5 s: at 44100 Hz with 1 s
    // it is exp(-1/44100), about 0.99998.
    note.Decay = std::exp(-1.0 / (rate * random.Between(0.3, 1.5)));
    note.Pan = random.Uniform();
    // Harmonic h has amplitude 1/h and stops at the first one at or above half the rate: at rate
    // 4000 an 880 Hz note keeps 880 and 1760 and breaks at 2640.
    for (int harmonic = 1; harmonic <= 4; ++harmonic) {
        const double f = frequency * harmonic;
        if (f >= rate / 2)
            break;
        Partial p;
        const double phase = random.Between(0, 2 * Pi);
        p.Re = std::cos(phase);
        p.Im = std::sin(phase);
        // The step turns the phasor by 2*pi*f/rate each frame, so its imaginary part traces a sine
        // at f.
        p.StepRe = std::cos(2 * Pi * f / rate);
        p.StepIm = std::sin(2 * Pi * f / rate);
        p.Amplitude = 1.0 / harmonic;
        note.Partials.push_back(p);
    }
    return note;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: %s OUT.wav SECONDS RATE CHANNELS [SEED]\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const int rate = std::atoi(argv[3]);
    const int channels = std::atoi(argv[4]);
    const std::uint64_t seed = argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 1;
    // The sample layout below handles only one or two interleaved channels.
    if (seconds <= 0 || rate <= 0 || channels < 1 || channels > 2) {
        std::fprintf(stderr, "%s: bad arguments\n", argv[0]);
        return 2;
    }

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", argv[0], argv[1], sf_strerror(nullptr));
        return 1;
    }

    Random random(seed);
    const auto totalFrames = static_cast<std::int64_t>(seconds * rate);
    std::vector<Note> notes;
    std::int64_t nextNote = 0;
    // The first silent gap starts 15 to 30 s in and lasts 0.5 to 2 s.
    std::int64_t gapStart = static_cast<std::int64_t>(random.Between(15, 30) * rate);
    std::int64_t gapEnd = gapStart + static_cast<std::int64_t>(random.Between(0.5, 2) * rate);
    std::int64_t frames = 0;
    std::vector<short> block;
    constexpr std::int64_t BlockFrames = 8192;

    while (frames < totalFrames) {
        const std::int64_t count = std::min(BlockFrames, totalFrames - frames);
        // Zero-filled, so frames skipped by the gap's continue stay silent.
        block.assign(static_cast<std::size_t>(count * channels), 0);
        for (std::int64_t i = 0; i < count; ++i, ++frames) {
            // Past a gap, the next one is drawn 15 to 30 s ahead.
            if (frames >= gapEnd) {
                gapStart = frames + static_cast<std::int64_t>(random.Between(15, 30) * rate);
                gapEnd = gapStart + static_cast<std::int64_t>(random.Between(0.5, 2) * rate);
            }
            // During the gap every note is dropped and the next chord waits for gapEnd, so sound
            // resumes with a fresh chord.
            if (frames >= gapStart) {
                notes.clear();
                nextNote = gapEnd;
                continue; // digital silence
            }
            if (frames >= nextNote) {
                // One to three new notes join those still sounding; the next chord comes 0.15 to
                // 0.8 s later.
                const int chord = 1 + static_cast<int>(random.Next() % 3);
                for (int n = 0; n < chord; ++n)
                    notes.push_back(MakeNote(random, rate));
                nextNote = frames + static_cast<std::int64_t>(random.Between(0.15, 0.8) * rate);
            }
            double left = 0, right = 0;
            for (auto& note : notes) {
                double value = 0;
                for (auto& p : note.Partials) {
                    value += p.Im * p.Amplitude;
                    // Complex multiplication (Re + i*Im)(StepRe + i*StepIm); re is held aside so
                    // Im is computed from the old Re.
                    const double re = p.Re * p.StepRe - p.Im * p.StepIm;
                    p.Im = p.Re * p.StepIm + p.Im * p.StepRe;
                    p.Re = re;
                }
                value *= note.Envelope;
                note.Envelope *= note.Decay;
                left += value * (1 - note.Pan);
                right += value * note.Pan;
            }
            const double noise = (random.Uniform() - 0.5) * 0.01;
            left += noise;
            // The right channel takes 0.7 of the left's noise plus a smaller noise of its own.
            right += noise * 0.7 + (random.Uniform() - 0.5) * 0.003;
            const double mono = (left + right) / 2;
            const auto toShort = [](double v) {
                // Clamped to [-1, 1], scaled and rounded: 0.5 gives 16383.5, which lrint rounds to
                // 16384.
                return static_cast<short>(std::lrint(std::clamp(v, -1.0, 1.0) * 32767.0));
            };
            if (channels == 1) {
                // Stereo frames interleave left then right at 2i and 2i+1.
                block[static_cast<std::size_t>(i)] = toShort(mono);
            } else {
                block[static_cast<std::size_t>(2 * i)] = toShort(left);
                block[static_cast<std::size_t>(2 * i + 1)] = toShort(right);
            }
        }
        // Faded notes cost time and add nothing.
        std::erase_if(notes, [](const Note& note) { return note.Envelope < 1e-4; });
        // The phasors drift from unit length over minutes; pull them back.
        for (auto& note : notes)
            for (auto& p : note.Partials) {
                // Renormalising once per 8192-frame block keeps each phasor near unit length
                // between passes.
                const double length = std::hypot(p.Re, p.Im);
                p.Re /= length;
                p.Im /= length;
            }
        // sf_writef_short counts frames, not samples, so a short write compares against count.
        if (sf_writef_short(file, block.data(), count) != count) {
            std::fprintf(stderr, "%s: write failed: %s\n", argv[0], sf_strerror(file));
            sf_close(file);
            return 1;
        }
    }
    // A failing close, which may flush the file, turns into exit status 1.
    return sf_close(file) == 0 ? 0 : 1;
}
