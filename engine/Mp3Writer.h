#pragma once

#include "EncoderLibrary.h"
#include "FileJob.h"

#include <cstdint>

// The encoder configuration of an output rate, channel count and bit rate: constant bit
// rate, mono or plain stereo, Info tag, no bit reservoir, EncoderQuality.
BE_CONFIG MakeMp3Config(std::int32_t rate, std::int32_t channels, std::uint32_t kbps);

// Opens an encoder stream for config with the stream parameters every MP3 of ours uses.
BE_ERR OpenMp3Stream(EncoderLibrary& lame, BE_CONFIG& config, std::uint32_t& samplesPerChunk,
                     std::uint32_t& outputBufferSize, HBE_STREAM& stream);

// Writes the job's samples from the task's EncoderRing as a constant-bit-rate MP3 file
// through the encoder library, on the file's encoder thread, keeping the run's progress
// counters. Returns 1 when the encoder ran to its end (a cancelled run and a failed write
// included: the file is then finished with the encoder's last bytes and its tag), 0 when
// it could not start or the encoder failed; every failure posts its log line and clears
// Running.
int EncodeMp3(FileJob& job);
