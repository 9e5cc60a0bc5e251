#pragma once

#include "FileJob.h"

// Writes the task's EncoderRing as a PCM WAV file at OutputRate with OutputChannels:
// 8-bit unsigned when the batch's WavSubFormat is 0, else 16-bit signed; RF64 should it
// outgrow the 4 GiB a WAV header can describe. Runs on the
// encoder thread through RunWriterLoop, keeping the progress counters. A writer that
// cannot start, or whose file cannot take the samples, posts its line and clears Running
// so that the other stages stop instead of waiting on full rings. Returns 1 when the
// file was written to its end or cancelled, 0 when it could not be started or written.
int WriteWav(FileJob& job);
