#pragma once

#include "FileJob.h"

// Decodes the job's WAV source (anything libsndfile reads) into DecodedRing as
// full-scale 32-bit samples, masked with SampleMask when the batch writes MP3 without
// full precision. Runs on the batch thread and waits while the ring is full. A file that
// ends before its header promised, or that libsndfile cannot read on, gets one LogWarning
// line saying where it ended. Returns 1 when the file was opened (read as far as it goes
// or stopped because Running was cleared), 0 when it cannot be opened or no longer has
// the task's rate and channel count.
int ReadWav(FileJob& job);
