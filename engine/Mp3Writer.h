#pragma once

#include "FileJob.h"

// Writes the job's samples from the task's EncoderRing as a constant-bit-rate MP3 file
// (or one of variable bit rate by quality, when the settings ask for it: always with a
// single encoder stream) through the encoder library, on the file's encoder thread, keeping the run's progress
// counters. Returns 1 when the encoder ran to its end (a cancelled run and a failed write
// included: the file is then finished with the encoder's last bytes and its tag), 0 when
// it could not start or the encoder failed; every failure posts its log line and clears
// Running.
int EncodeMp3(FileJob& job);
