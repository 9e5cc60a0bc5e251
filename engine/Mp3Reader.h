#pragma once

#include "FileJob.h"

// Decodes the job's MP3 source with its context's decode handle into DecodedRing as
// full-scale 32-bit samples, every one masked with SampleMask unless the settings ask
// for full precision. The stream must be at the task's InputRate and InputChannels;
// libmpg123 is not allowed to resample or remix it. Runs on the batch thread and waits
// while the ring is full. Damaged places in the stream are skipped, and one LogWarning
// line says where the first is and about how much audio they took; a stream that ends
// before its encoder's tag promised, that cannot be read on, or that changes its format,
// ends there with a LogWarning line of its own.
// Returns 1 when the file was opened (decoded to its end, cut short as said, or stopped
// because Running was cleared), 0 when the format is refused or the file cannot be
// opened.
int ReadMp3(FileJob& job);
