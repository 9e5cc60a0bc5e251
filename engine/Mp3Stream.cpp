/*
 * Builds the LAME encoder configuration, opens encoder streams with one fixed set of stream
 * parameters, and turns interleaved 32-bit samples into the per-channel float buffers the encoder
 * takes. MakeMp3Config's result goes to OpenMp3Stream, and SplitForEncoder prepares each chunk fed
 * to that stream.
 */
#include "Mp3Stream.h"

#include "ConversionSettings.h"
#include "Mp3Bitrates.h"

#include <cstring>

BE_CONFIG MakeMp3Config(std::int32_t rate, std::int32_t channels, std::uint32_t kbps, std::int16_t vbrQuality)
{
    BE_CONFIG config;
    // Every field not set below stays zero, so a constant-bit-rate configuration leaves VBR off.
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    auto& lame = config.format.LHV1;
    lame.dwStructVersion = CURRENT_STRUCT_VERSION;
    lame.dwStructSize = CURRENT_STRUCT_SIZE;
    lame.dwSampleRate = static_cast<std::uint32_t>(rate);
    lame.dwReSampleRate = 0;
    lame.nMode = channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO;
    lame.dwBitrate = kbps;
    lame.nPreset = LQP_NOPRESET;
    lame.dwMpegVersion = MPEG1;
    lame.bWriteVBRHeader = 1;
    lame.bNoRes = 1;
    // The high byte holds the complement of the low one: an EncoderQuality of 2 gives 253*256+2 =
    // 64770.
    lame.nQuality = static_cast<std::uint16_t>((255 - EncoderQuality) * 256 + EncoderQuality);
    if (vbrQuality != NoVbr) {
        // Any frame size the rate has, and the bit reservoir, which is what lets the
        // encoder spend bits where the music needs them.
        const auto rates = mp3bitrates::ForRate(static_cast<std::uint32_t>(rate));
        // The first bit rate listed for the sample rate becomes dwBitrate; kbps is kept only when
        // the rate has none.
        lame.dwBitrate = rates.empty() ? kbps : rates.front();
        lame.bEnableVBR = 1;
        lame.nVBRQuality = vbrQuality;
        lame.nVbrMethod = VBR_METHOD_NEW;
        lame.bNoRes = 0;
    }
    return config;
}

BE_ERR OpenMp3Stream(EncoderLibrary& lame, BE_CONFIG& config, std::uint32_t& samplesPerChunk,
                     std::uint32_t& outputBufferSize, HBE_STREAM& stream)
{
    static const char empty[] = "";
    return lame.InitStream(&config, &samplesPerChunk, &outputBufferSize, &stream, 0, 0, empty, empty, empty,
                           empty, empty, empty, empty, 0, 0, 30, 5, 16000, 2400);
}

std::uint32_t SplitForEncoder(const std::int32_t* samples, std::uint32_t count, bool mono, float* left, float* right)
{
    constexpr float Scale = 1.52587890625e-05f; // 2^-16: 32-bit full scale to ±32768
    if (mono) {
        for (std::uint32_t i = 0; i < count; ++i)
            left[i] = static_cast<float>(samples[i]) * Scale;
        return count;
    }
    // An odd count leaves its last sample unconverted: 7 samples give 3 per channel.
    const std::uint32_t perChannel = count / 2;
    for (std::uint32_t i = 0; i < perChannel; ++i) {
        left[i] = static_cast<float>(samples[2 * i]) * Scale;
        right[i] = static_cast<float>(samples[2 * i + 1]) * Scale;
    }
    return perChannel;
}
