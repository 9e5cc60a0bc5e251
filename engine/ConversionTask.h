#pragma once

#include "AudioFileInfo.h"
#include "AudioTags.h"
#include "ConversionSettings.h"
#include "RingBuffer.h"
#include "SharedFlag.h"
#include "SourceFormat.h"

#include <cstdint>
#include <string>

class ConversionRun;

// What becomes of a task whose output name is taken when it is built (BuildTask, by the
// settings' Existing): written under the next free name (the default); left out, as its
// output exists or is up to date (not older than the source); or written anew and put in
// place of the older output once whole.
enum ExistingOutput : std::int32_t {
    WriteUnderFreeName = 0,
    LeaveOutExisting = 1,
    LeaveOutUpToDate = 2,
    ReplaceOlder = 3,
};
inline bool LeftOut(std::int32_t existing) { return existing == LeaveOutExisting || existing == LeaveOutUpToDate; }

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
    std::int32_t Existing = 0;       // ExistingOutput: what the output found under DestPath makes of the task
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
//
// DestPath follows the settings' Placement: the output folder DesDir; the source's own
// folder; or below DesDir the folder the file was found in below a folder the user added
// (below: relative, ending with "/", empty for a file added by itself). Its name is the
// settings' NamePattern for the source's name and tags (tags may be null), with the
// format's extension (ExpandNamePattern). The default pattern without safe names keeps
// the name up to and including its last "." ("track" without one gives "mp3" alone).
// The name is only proposed: the batch makes it unique when the output is created.
// Existing says what an output found under the name makes of the task: outputs there
// before the run count, not those of the run's own files. A task whose output would
// replace a source queued in the same run (before or after it) writes under a free name
// instead.
const CConversionTask& BuildTask(ConversionRun& run, const std::string& folder, const std::string& name,
                                 const AudioFileInfo& info, const AudioTags* tags = nullptr,
                                 const std::string& below = {});

// The folder and file name BuildTask gives a source's output (without the task).
std::string OutputPathFor(const ConversionSettings& settings, const std::string& folder, const std::string& name,
                          const AudioTags* tags = nullptr, const std::string& below = {});
