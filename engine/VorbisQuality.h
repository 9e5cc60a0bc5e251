#pragma once

#include <cstdint>
#include <optional>

// Ogg Vorbis through libsndfile is set by quality alone, while users ask for a nominal
// bit rate (oggenc's -b). The nominal rate of a quality depends on the output's rate and
// channels, so it is read from the stream header libvorbis makes for it.

struct VorbisSetting {
    double Quality = 0;         // 0 (smallest) ... 1 (best), libvorbis's q0 ... q10
    std::uint32_t NominalKbps = 0; // the nominal bit rate it gives, rounded
};

// The quality whose nominal bit rate at rate and channels comes nearest kbps: the lowest
// or the highest quality when kbps lies outside what the encoder offers there. Nothing
// when libsndfile writes no Vorbis at that rate and channel count.
std::optional<VorbisSetting> VorbisQualityFor(int rate, int channels, std::uint32_t kbps);
