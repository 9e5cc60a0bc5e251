#pragma once

// The constant bit rates libmp3lame encodes at each output rate without changing them.
// Shared by lame_enc.so, which refuses any other pair, and by the engine, which picks a
// rate that exists before it asks.

#include <array>
#include <cstdint>
#include <span>

namespace mp3bitrates {

// MPEG-1 (32, 44.1, 48 kHz).
inline constexpr std::array<std::uint16_t, 14> Mpeg1 = {
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// MPEG-2 (16, 22.05, 24 kHz).
inline constexpr std::array<std::uint16_t, 14> Mpeg2 = {
    8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// MPEG-2.5 (8, 11.025, 12 kHz): the MPEG-2 rates, but libmp3lame goes no higher than 64.
inline constexpr std::array<std::uint16_t, 8> Mpeg25 = {8, 16, 24, 32, 40, 48, 56, 64};

// The valid bit rates (kbit/s, ascending) at an output rate in Hz; empty when MP3 has no
// such rate.
inline constexpr std::span<const std::uint16_t> ForRate(std::uint32_t rate)
{
    switch (rate) {
    case 32000:
    case 44100:
    case 48000:
        return Mpeg1;
    case 16000:
    case 22050:
    case 24000:
        return Mpeg2;
    case 8000:
    case 11025:
    case 12000:
        return Mpeg25;
    default:
        return {};
    }
}

inline constexpr bool IsValid(std::uint32_t rate, std::uint32_t kbps)
{
    for (std::uint16_t valid : ForRate(rate))
        if (valid == kbps)
            return true;
    return false;
}

// The valid bit rate at rate closest to kbps (the lower one of two equally close); 0 when
// MP3 has no such rate.
inline constexpr std::uint32_t Nearest(std::uint32_t rate, std::uint32_t kbps)
{
    std::uint32_t best = 0;
    std::uint32_t bestDistance = UINT32_MAX;
    for (std::uint16_t valid : ForRate(rate)) {
        const std::uint32_t distance = valid > kbps ? valid - kbps : kbps - valid;
        if (distance < bestDistance) {
            best = valid;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace mp3bitrates
