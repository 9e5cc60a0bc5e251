#pragma once

#include "ConversionSettings.h"
#include "EncoderLibrary.h"

#include <cstdint>

// What every encoder stream of ours shares, whether it encodes a whole file or a segment.

// The encoder configuration of an output rate, channel count and bit rate: constant bit
// rate, mono or plain stereo, Info tag, no bit reservoir, EncoderQuality. With a VBR
// quality (0 ... 9) instead variable bit rate at that quality over every frame size the
// rate has, with the bit reservoir; kbps then matters only for a rate MP3 lacks.
BE_CONFIG MakeMp3Config(std::int32_t rate, std::int32_t channels, std::uint32_t kbps,
                        std::int16_t vbrQuality = NoVbr);

// Opens an encoder stream for config with the stream parameters every MP3 of ours uses.
BE_ERR OpenMp3Stream(EncoderLibrary& lame, BE_CONFIG& config, std::uint32_t& samplesPerChunk,
                     std::uint32_t& outputBufferSize, HBE_STREAM& stream);

// Splits count interleaved 32-bit samples into the encoder's float buffers, full scale
// becoming ±32768: all of them into left for mono, the even and odd positions into left
// and right for stereo. Returns the samples per channel.
std::uint32_t SplitForEncoder(const std::int32_t* samples, std::uint32_t count, bool mono, float* left,
                              float* right);
