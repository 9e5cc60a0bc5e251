#pragma once

#include "AudioFileInfo.h"
#include "ConversionSettings.h"
#include "RingBuffer.h"
#include "SharedFlag.h"
#include "SourceFormat.h"

#include <cstdint>
#include <string>

class ConversionRun;

// One queued conversion: a plain value, copied into the batch and copied again by the
// batch thread before it is converted. The three stage flags carry end of stream between
// the file's threads.
struct CConversionTask {
    std::string SourcePath;
    std::int32_t InputFormat = -1;   // SourceFormat
    std::int32_t InputDecoder = 0;   // SourceDecoder; 0: the format's own (DecoderOf)
    std::int32_t InputRate = -1;
    std::int32_t InputChannels = -1;
    std::string DestPath;
    std::int32_t OutputFormat = -1;
    std::int32_t OutputRate = -1;
    std::int32_t OutputChannels = -1;
    std::uint64_t TotalSamples = 0;  // estimate; the current file's progress denominator
    double RateRatio = 0;            // output samples per input sample
    SharedFlag UseEffects;
    SharedFlag Decoding;             // the decoder is still producing samples
    SharedFlag Encoding;             // the encoder thread runs
    SharedFlag Processing;           // the effects thread runs
    SampleRing* EncoderRing = nullptr; // the ring the encoder reads; not owned
};

// The library that decodes the task's source: the one probing found, else the one of
// its InputFormat.
SourceDecoder DecoderOf(const CConversionTask& task);

// The first table rate at or above rate; 44100 above that.
std::uint32_t NearestRate(std::uint32_t rate);

// The rate an output format takes for a source rate when its setting is automatic:
// NearestRate for WAV and MP3; for FLAC and Ogg Vorbis the first of WideRateTable at or
// above the source (48000 above that), for Opus the first Opus rate at or above it.
std::uint32_t AutomaticRate(std::int32_t format, std::uint32_t rate);

// Seconds of output audio in count samples of the task; 0 when the task has no rate or
// channels.
float AudioSeconds(const CConversionTask& task, std::uint64_t count);

// Builds the task for one file entry (folder text ending with '/', file name text, its
// media record) with the run's settings, appends it to the run's Tasks and adds it to
// BatchTotal and BatchSeconds. Returns the appended task.
const CConversionTask& BuildTask(ConversionRun& run, const std::string& folder,
                                 const std::string& name, const AudioFileInfo& info);
