#pragma once

#include "ConversionRun.h"
#include "ConversionSettings.h"
#include "ConversionTask.h"
#include "WorkerMessages.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What crosses between orlenza-convert and its file workers, made from one description
// per record: SettingsFields and TaskFields below name every member of the record (a
// structured binding, so a member added to the record and not there does not compile)
// and give each one that travels a name. A record travels as name/value pairs; a message
// is read only when it holds every such field once and nothing else, each a value of its
// member's kind.

// Calls visit(name, member) for every member of the settings, in order.
template <typename Settings, typename Visit>
void SettingsFields(Settings& s, Visit&& visit)
{
    auto& [outputFormat, desDir, wavSubFormat, wavFreq, wavChannel, lameBits, lameChannel, mp3Freq, ownFormat,
           wavFreq48000, mp3Freq48000, mp3VbrQuality, flacBits, flacLevel, flacRate, flacChannel, opusBitrate,
           opusRate, opusChannel, vorbisBitrate, vorbisRate, vorbisChannel, encoderThreads, fullBand, fullPrecision,
           keepGoing, tags, id3v24, loudness, truePeak, replayGain, filesAtOnce, placement, namePattern, safeNames,
           existing, keepTime] = s;
    visit("OutputFormat", outputFormat);
    visit("DesDir", desDir);
    visit("WavSubFormat", wavSubFormat);
    visit("WavFreq", wavFreq);
    visit("WavChannel", wavChannel);
    visit("LameBits", lameBits);
    visit("LameChannel", lameChannel);
    visit("Mp3Freq", mp3Freq);
    visit("OwnFormat", ownFormat);
    visit("WavFreq48000", wavFreq48000);
    visit("Mp3Freq48000", mp3Freq48000);
    visit("Mp3VbrQuality", mp3VbrQuality);
    visit("FlacBits", flacBits);
    visit("FlacLevel", flacLevel);
    visit("FlacRate", flacRate);
    visit("FlacChannel", flacChannel);
    visit("OpusBitrate", opusBitrate);
    visit("OpusRate", opusRate);
    visit("OpusChannel", opusChannel);
    visit("VorbisBitrate", vorbisBitrate);
    visit("VorbisRate", vorbisRate);
    visit("VorbisChannel", vorbisChannel);
    visit("EncoderThreads", encoderThreads);
    visit("FullBand", fullBand);
    visit("FullPrecision", fullPrecision);
    visit("KeepGoing", keepGoing);
    visit("Tags", tags);
    visit("Id3v24", id3v24);
    visit("Loudness", loudness);
    visit("TruePeak", truePeak);
    visit("ReplayGain", replayGain);
    (void)filesAtOnce; // each worker converts one file at a time
    visit("Placement", placement);
    visit("NamePattern", namePattern);
    visit("SafeNames", safeNames);
    visit("Existing", existing);
    visit("KeepTime", keepTime);
}

// The same for a task. Its run state (the stage flags and the ring the encoder reads) is
// the worker's own and does not travel.
template <typename Task, typename Visit>
void TaskFields(Task& t, Visit&& visit)
{
    auto& [sourcePath, inputFormat, inputDecoder, inputRate, inputChannels, destPath, existing, outputFormat, outputRate,
           outputChannels, totalSamples, rateRatio, useEffects, decoding, encoding, processing, encoderRing] = t;
    visit("SourcePath", sourcePath);
    visit("InputFormat", inputFormat);
    visit("InputDecoder", inputDecoder);
    visit("InputRate", inputRate);
    visit("InputChannels", inputChannels);
    visit("DestPath", destPath);
    visit("Existing", existing);
    visit("OutputFormat", outputFormat);
    visit("OutputRate", outputRate);
    visit("OutputChannels", outputChannels);
    visit("TotalSamples", totalSamples);
    visit("RateRatio", rateRatio);
    visit("UseEffects", useEffects);
    (void)decoding, (void)encoding, (void)processing, (void)encoderRing;
}

// A record read from a message, or why the message was refused.
template <typename Record>
struct ReadResult {
    std::optional<Record> Value;
    std::string Problem; // "no field KeepGoing", ...; empty when read
};

WorkerMessage SettingsMessage(const ConversionSettings& settings);
ReadResult<ConversionSettings> SettingsOf(const WorkerMessage& message);

// A file to convert: its index in the batch, then its task.
struct FileOrder {
    std::size_t Index = 0;
    CConversionTask Task;
};
WorkerMessage FileMessage(std::size_t index, const CConversionTask& task);
ReadResult<FileOrder> FileOf(const WorkerMessage& message);
// A file's index as the messages carry it; false when the text is none.
bool ReadIndex(const std::string& text, std::size_t& index);

// The output a worker's file writes, to be named Path: the file it created to write it,
// under a hidden name of its own until it is whole (identity as lstat gives it, to tell
// it from a file that takes the name later); an empty Created when it created none.
struct ReservedFile {
    std::string Path;
    std::string Created;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
};

// The small messages, each with its fields in order: the file's index first.
WorkerMessage LogMessage(std::size_t index, LogLevel level, const std::string& line);
WorkerMessage ReasonMessage(std::size_t index, const std::string& text);
WorkerMessage ProgressMessage(std::size_t index, float percent, float seconds);
WorkerMessage ReservedMessage(std::size_t index, const ReservedFile& output);
WorkerMessage DoneMessage(std::size_t index, BatchEnd end, float seconds);
WorkerMessage CancelMessage();
WorkerMessage ReadyMessage();
// Pause when paused, else Resume.
WorkerMessage PauseMessage(bool paused);

// One message from a worker, read as its kind says: nothing when it does not hold its
// kind's fields, each of its kind, or names a level or an end that does not exist.
struct WorkerReport {
    WorkerMessageKind Kind = WorkerMessageKind::Log;
    std::size_t Index = 0;
    LogLevel Level = LogInfo;  // Log
    std::string Text;          // Log, Reason
    float Percent = 0;         // Progress
    ReservedFile Output;       // Reserved
    BatchEnd End = BatchEnd::Failed; // Done
    float Seconds = 0;         // Progress, Done
};
std::optional<WorkerReport> ReportOf(const WorkerMessage& message);
