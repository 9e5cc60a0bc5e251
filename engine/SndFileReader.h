#pragma once

#include "FileJob.h"

// Decodes the job's source through libsndfile (WAV, FLAC, Ogg Vorbis and Opus, AIFF and
// every other container it reads) into DecodedRing as full-scale 32-bit samples, masked
// with SampleMask as MasksDecodedSamples says (lossy codecs like MP3 sources, the rest
// like WAV sources). Integer samples keep their resolution; floating-point ones are
// clamped at full scale, except that a WAV file whose peak reaches full scale is scaled
// down by it. The links of a chained Ogg file are read one after another; decoding stops
// with one LogWarning line where a link changes the rate or the channels. Runs on the
// batch thread and waits while the ring is full. A file that ends before its header
// promised, or that libsndfile cannot read on, gets one LogWarning line saying where it
// ended. Returns 1 when the file was opened (read as far as it goes or stopped because
// Running was cleared), 0 when it cannot be opened or no longer has the task's rate and
// channel count.
int ReadSndFile(FileJob& job);
