#pragma once

#include <cstdarg>
#include <string>

// Level of a conversion log line; the log list colours rows by it.
enum LogLevel : int {
    LogInfo = 0,
    LogWarning = 1, // not an error of its own, but the user must know: a part left out, a file removed
    LogError = 2,
};

struct LogLine {
    LogLevel Level = LogInfo;
    std::string Text;
};

// Every line the engine writes into the conversion log, as printf formats.
namespace LogText {
inline constexpr const char* Separator =
    "---------------------------------------------------------------------------------------------------";
inline constexpr const char* StartTask = "Start a new converting task.";
inline constexpr const char* Source = "Source:  %s.";
inline constexpr const char* Destination = "Destination: %s.";
inline constexpr const char* TimeElapsed = "Time elapsed %.2f secs, speed %.2fx.";
inline constexpr const char* StatusOk = "Converting status: OK.";
inline constexpr const char* StatusError = "Converting status: ERROR.";
inline constexpr const char* FailCreateFolder = "Fail to create folder %s !";
inline constexpr const char* TotalTime = "Total time elapsed %.2f secs, overall speed %.2fx.";
inline constexpr const char* AllDone = "Finished converting, all done";
inline constexpr const char* CouldNotOpenFile = "Error : could not open file : %s";
// A source of a format beyond WAV and MP3 that cannot be read (path, the reason).
inline constexpr const char* CouldNotOpenFileBecause = "Error : could not open file : %s: %s";
inline constexpr const char* FileError = "File Error: %s";
inline constexpr const char* Mpg123Trouble = "Trouble with mpg123: %s";
inline constexpr const char* Mp3InvalidFormat = "Invalid Format!";
inline constexpr const char* WavInvalidFormat = "Invalid format!";
inline constexpr const char* ErrorCreatingFile = "Error creating file %s";
inline constexpr const char* ErrorOpeningStream = "Error opening encoding stream (%lu)";
inline constexpr const char* EncodeChunkFailed = "beEncodeChunk() failed (%lu)";
inline constexpr const char* OutputWriteError = "Output file write error";
inline constexpr const char* ExitStreamFailed = "beExitStream failed (%lu)";
inline constexpr const char* ErrorLoadingEncoder = "Error loading lame_enc.so";
inline constexpr const char* NoEncoderInterfaces = "Unable to get LAME interfaces";
inline constexpr const char* EncodingError = "An error occurred while encoding %s";
inline constexpr const char* ProcessingError = "An error occurred while processing audio data";
inline constexpr const char* DecodingError = "An error occurred while decoding %s";
// After a failed file: the batch ends there (files not converted, files of the batch).
inline constexpr const char* BatchStopped = "The batch stopped after a failed file: %d of %d files not converted.";
// The last line of a batch that went on past failed files (files failed, files of the batch).
inline constexpr const char* FinishedWithFailures = "Finished converting, %d of %d files failed.";
// A stage that moved no sample for so long (milliseconds) that the batch gave it up.
inline constexpr const char* WorkerGivenUp = "The %s stage made no progress for %u ms; the file was stopped.";
// A batch started while the thread of an earlier one on the same engine is still alive.
inline constexpr const char* EngineBusy = "The previous batch has not ended yet; this batch was not started.";
// A WAV source whose rate or channel count differs from what it was queued with.
inline constexpr const char* SourceChanged = "Error : %s has changed since it was queued";
// A source changes its rate or channels partway (seconds, Hz, ChannelWords, seconds).
inline constexpr const char* FormatChangeStop =
    "Decoding stopped at %.2f s, where the stream changes to %ld Hz %s; the remaining %.2f s were left out.";
// An MP3 source whose stream is damaged: decoding went on past every damaged place
// (seconds into the output where the first one is, seconds of audio lost in all).
inline constexpr const char* DamagedDataSkipped =
    "Damaged data in the source was skipped (first at %.2f s): about %.2f s of audio are missing.";
// A source that could not be decoded to its end (seconds, the decoder's reason).
inline constexpr const char* DecodingStoppedEarly =
    "Decoding stopped at %.2f s: %s; the rest of the source was left out.";
// A source that holds less than its header promises (seconds it holds, seconds promised).
inline constexpr const char* SourceCutShort =
    "The source ends at %.2f s, before the %.2f s its header promises; the rest is missing.";
// The output of a file that failed: cut short, it could pass for a whole one.
inline constexpr const char* FailedOutputRemoved = "The unfinished output file %s was removed.";
// The output of a file that failed, which could not be removed (path, the system's reason).
inline constexpr const char* FailedOutputKept = "The unfinished output file %s could not be removed: %s.";
// A file whose output is there already (the settings' Existing), with the output's path.
inline constexpr const char* OutputExists = "The output %s exists; the file was left out.";
inline constexpr const char* OutputUpToDate = "The output %s is not older than its source; the file was left out.";
// The whole output, written under a temporary name, goes in place of the older one.
inline constexpr const char* OlderOutputReplaced = "The older output %s was replaced.";
// The output's name was taken while it was written (another run, another program).
inline constexpr const char* OutputRenamed = "%s was taken meanwhile; the output is %s.";
// The whole output could not get its name (the name, the system's reason).
inline constexpr const char* OutputNotPublished = "The output could not be named %s: %s.";
inline constexpr const char* TimeNotKept = "The source's modification time could not be given to %s: %s.";
// The source's tags, carried into its output: what was left out of them.
inline constexpr const char* TagsUnreadable = "The source's tags could not be read and were left out.";
inline constexpr const char* TagsPartlyUnreadable =
    "Part of the source's tags could not be read and was left out; the rest was carried over.";
// The picture's size in MiB.
inline constexpr const char* PictureTooLarge = "The source's picture (%.1f MiB) is larger than 16 MiB and was left out.";
inline constexpr const char* TagsNotWritten = "The tags could not be written into %s and were left out.";
// The requested MP3 bit rate does not exist at the output rate.
inline constexpr const char* BitrateSubstituted =
    "Bit rate %u kbit/s is not available at %d Hz, using %u kbit/s.";
// Samples cut off at full scale after decoding (count, the output's peak in dBFS).
inline constexpr const char* Clipped =
    "Clipping: %llu samples went past full scale and were cut off; the peak level is %.2f dBFS.";
// The loudness pass: what it measured (LUFS, dBTP) and what the file gets.
inline constexpr const char* LoudnessMeasured = "Measured loudness %.1f LUFS, true peak %.1f dBTP.";
inline constexpr const char* LoudnessSilent =
    "Measured loudness below %.0f LUFS: the file is silent and is converted unchanged.";
inline constexpr const char* LoudnessTooShort =
    "The file is shorter than %.1f s, too short to measure its loudness, and is converted unchanged.";
inline constexpr const char* GainApplied = "Gain applied: %+.2f dB.";
// (gain applied, gain the target asked for, the ceiling in dBTP)
inline constexpr const char* GainLowered =
    "Gain applied: %+.2f dB, lowered from %+.2f dB to keep the true peak at %.1f dBTP.";
// (track gain text, peak text)
inline constexpr const char* ReplayGainTagged = "ReplayGain: track gain %s, track peak %s.";
} // namespace LogText

// True for the clipping line, which tells of a file converted whole all the same.
bool IsClippingLine(const std::string& line);

// Why a logged line happened, in the system's words, for hosts that show more than the
// log (RunReceiver::OnReason): the first %s is the path, the second the reason.
namespace ReasonText {
inline constexpr const char* CannotCreateFolder = "cannot create the folder %s: %s";
inline constexpr const char* CannotCreate = "cannot create %s: %s";
inline constexpr const char* CannotWrite = "cannot write %s: %s";
inline constexpr const char* CannotOpen = "cannot open %s: %s";
// The places looked at, each with what dlerror() said.
inline constexpr const char* CannotLoadEncoder = "cannot load lame_enc.so: %s";
inline constexpr const char* NotAWavFile = "not a WAV file";
// libsndfile does not recognise the file as the format it claims (its name).
inline constexpr const char* NotAFileOf = "not a %s file";
inline constexpr const char* EmptyFile = "the file is empty";
inline constexpr const char* NoAudioStream = "it holds no audio stream";
inline constexpr const char* NoRateOrChannels = "its audio stream gives no sampling rate or channel count";
// The codec's name.
inline constexpr const char* NoDecoder = "FFmpeg has no decoder for its audio (%s)";
inline constexpr const char* Encrypted = "its audio is encrypted (DRM) and cannot be decoded";
} // namespace ReasonText

// A channel count as FormatChangeStop says it: "mono", "stereo", "6 channels".
std::string ChannelWords(int channels);

// The system's text for an errno value ("Permission denied").
std::string SystemErrorText(int error);

// Error boxes raised from the encoder thread through the run object.
namespace ErrorBoxText {
inline constexpr const char* ErrorLoadingEncoder = "Error Loading lame_enc.so";
inline constexpr const char* NoEncoderInterfaces = "Unable to Get LAME Interfaces";
} // namespace ErrorBoxText

// printf-style formatting into a string.
std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatLineV(const char* format, va_list args);
