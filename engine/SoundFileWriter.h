#pragma once

#include "FileJob.h"

#include <sndfile.h>

#include <functional>

// One output file of a format libsndfile writes (WAV, FLAC, Ogg Opus, Ogg Vorbis).
struct SoundFileFormat {
    int Format = 0; // SF_FORMAT_* container | encoding
    // Commands for the open file before its first sample (compression, bit rate). False
    // when libsndfile refuses one: the format is then invalid.
    std::function<bool(SNDFILE*)> Configure;
};

// Writes the task's EncoderRing in the given format at OutputRate with OutputChannels, on
// the encoder thread through RunWriterLoop, keeping the progress counters. libsndfile
// writes through the job's output descriptor, and every write it makes is checked, the
// encoder's last ones at the close included: a full disk is a write error for every
// format, not only for those whose sample writes come back short. A writer that cannot
// start or whose file cannot take the samples posts its line ("Invalid format!", "Error :
// could not open file : %s", "Output file write error") and clears Running, so that the
// other stages stop instead of waiting on full rings. Returns 1 when the file was
// written to its end or cancelled (and then finished as far as it went), 0 otherwise.
int WriteSoundFile(FileJob& job, const SoundFileFormat& format);
