#pragma once

#include "FileJob.h"

// The writers of FLAC, Ogg Opus and Ogg Vorbis, through WriteSoundFile (its results and
// failures) at the task's OutputRate and OutputChannels with the batch's settings.

// FLAC of FlacBits (16 or 24) at compression level FlacLevel (0 ... 8).
int WriteFlac(FileJob& job);

// Ogg Opus at OpusBitrate kbit/s for all channels together (the encoder's own variable
// bit rate around it). The task's rate is one Opus takes; the encoder's pre-skip is
// recorded, so decoders give exactly the samples written.
int WriteOpus(FileJob& job);

// Ogg Vorbis whose nominal bit rate is VorbisBitrate kbit/s; where the encoder offers
// no such rate at the task's rate and channels, the nearest it does, with a line that
// says so.
int WriteVorbis(FileJob& job);

// libsndfile's compression level that gives an Opus stream of kbps for all channels:
// it sets 6 ... 256 kbit/s per channel, falling as the level rises.
double OpusCompressionLevel(std::uint32_t kbps, int channels);
