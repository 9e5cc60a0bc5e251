#pragma once

#include "FileJob.h"

// Writes the task's EncoderRing as a PCM WAV file at OutputRate with OutputChannels:
// 8-bit unsigned when the batch's WavSubFormat is 0, else 16-bit signed; RF64 should it
// outgrow the 4 GiB a WAV header can describe. WriteSoundFile does the writing: returns
// 1 when the file was written to its end or cancelled, 0 when it could not be started
// or written.
int WriteWav(FileJob& job);
