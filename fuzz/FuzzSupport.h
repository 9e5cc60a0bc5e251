#pragma once

// What the fuzz targets share: a private folder for the input file, and one reader
// stage run as the batch thread runs it, with its decoded ring drained on another thread.

#include "FileJob.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fuzz {

// Writes the input under the given name into this process's own folder (made on first
// use inside $TMPDIR, removed at exit) and returns its path. libsndfile and libmpg123
// open paths, and the probes choose the format by the extension.
std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size);

// A tiny file can stand for hours of audio (a FLAC frame of one repeated value, a stream
// of minimal MPEG frames), so a reader run is cancelled after this many decoded samples
// by clearing Running, as a user's cancel would. Twice the ring, so that a reader may
// also meet a full ring and wait for room.
inline constexpr std::uint64_t MaxDecodedSamples = 2ull * SampleRingCapacity;

// A job as the batch thread hands it to a reader: a fresh run object with Running set
// and the output format given, this process's rings (emptied; allocating 8 MB for every
// input would dominate the run), the engine context and a copy of the task.
FileJob MakeJob(const CConversionTask& task, std::int32_t outputFormat,
                const std::shared_ptr<EngineContext>& context);

// FNV-1a of the input, for choices a target makes from it.
inline std::uint32_t Hash(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// Tells libFuzzer that the input reached a new outcome of an uninstrumented library
// (a format libsndfile recognised, an error code, a length class), so inputs that make
// the libraries take new paths are kept although our own code runs the same lines.
void Notice(std::uint32_t kind, std::uint64_t value);
// The bit length of a count, so lengths are noticed by their order of magnitude.
std::uint32_t Magnitude(std::uint64_t count);

struct ReaderResult {
    int Returned = 0;          // what the reader returned
    std::uint64_t Samples = 0; // samples it queued
    std::size_t Errors = 0;    // error lines it logged
};

// Runs the reader on the calling thread while another drains the decoded ring. With
// masked, every queued sample must have its low bits cleared by SampleMask. The job must
// come from MakeJob.
ReaderResult RunReader(FileJob& job, int (*reader)(FileJob&), bool masked);

} // namespace fuzz
