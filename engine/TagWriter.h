#pragma once

#include "AudioTags.h"
#include "ConversionRun.h"
#include "FileJob.h"

#include <memory>
#include <string>

// Tags carried from a source into its output. The batch thread reads the source's tags
// before the file converts (TagsToCarry); the writer hands its output's descriptor over
// at two points of its writing (WriteOutputTags), and each output format takes its tags
// at the point its form needs: an MP3 file an ID3v2 tag in front of its first frame (so
// the encoder's Info frame stays the first frame and the gapless length is kept), a WAV
// file a RIFF INFO list and an "id3 " chunk with the picture after its audio, a FLAC or
// Ogg file a Vorbis comment and the picture in its header once its audio is written. A
// format is one case of WriteOutputTags.

// The tags to carry from the source at path: none when the settings say no tags or the
// source has none. What had to be left out is said in LogWarning lines.
std::shared_ptr<const AudioTags> TagsToCarry(ConversionRun& run, const std::string& path);

enum class TagPoint {
    BeforeAudio, // the output is created and still empty
    AfterAudio,  // the audio is written and its header finished; the file is still open
};

// Writes the job's tags into its output through fd, the descriptor it was reserved
// with, never by its name. Does nothing without tags or at a point the format does not
// use. Tags the output cannot take are said in a LogWarning line and the audio is kept
// as written. False, with errno set, only when a write to the file failed: the writer
// then fails the file as for any other write.
bool WriteOutputTags(FileJob& job, int fd, TagPoint point);

// The tag blocks, for the output formats that hold them: an ID3v2.3 (or .4) tag, and the
// "INFO" list of a RIFF file (empty when no field of it is set).
std::string RenderId3v2(const AudioTags& tags, bool version4);
std::string RenderRiffInfo(const AudioTags& tags);
