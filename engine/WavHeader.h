#pragma once

#include <cstdint>
#include <optional>

// The frames the header of a RIFF or RF64 WAV file (open as fd) promises: its data chunk's
// stated size in whole blocks of PCM, float, A-law or µ-law samples. libsndfile trims a
// stated size that the file cannot hold, so this is where a cut file shows. Nothing for
// other files, for compressed data, and for the sizes that stand for "not known" (what a
// writer streaming to a pipe leaves there: 0xFFFFFFFF, or SoX's 0x7FFFF000).
std::optional<std::uint64_t> PromisedWavFrames(int fd);
