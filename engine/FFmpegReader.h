#pragma once

#include "FileJob.h"

#include <cstdint>

// Decodes the job's source with FFmpeg's libraries (M4A/MP4 with AAC or ALAC, ADTS AAC,
// WMA, AC-3 and every other source libsndfile and libmpg123 do not read): the first
// audio stream, into DecodedRing as full-scale 32-bit samples, converted from the
// decoder's sample format by libswresample (never resampled) and masked with SampleMask
// as MasksDecodedSamples says for a lossy or lossless codec. The encoder's delay and
// padding the container records are left out, so the length is the one it records. Runs
// on the batch thread and waits while the ring is full. Damaged packets are skipped with
// one LogWarning line at the end; a read error, a stream that ends before the length its
// container records or that changes its rate or channels ends decoding there with a
// LogWarning line of its own. Returns 1 when the file was opened (decoded as far as it
// goes, or stopped because Running was cleared), 0 when it cannot be opened (no audio
// stream, encrypted, no decoder ...) or no longer has the task's rate and channels.
int ReadFFmpeg(FileJob& job);

// ReadFFmpeg's work inside orlenza_ffmpeg.so (FFmpegModule.h); largestDrain is the most the
// effects chain may drain at once, which a block leaves room for in the ring.
int DecodeWithFFmpeg(FileJob& job, std::uint32_t largestDrain);
