#pragma once

#include <cstdint>

// Format of the output setting and of a task's output. What a source holds is a
// SourceFormat (SourceFormat.h), whose WAV and MP3 have these values.
enum AudioFormat : std::int32_t {
    Wav = 1,
    Mp3 = 2,
    Flac = 3,
    Opus = 4,
    Vorbis = 5,
};

// Whether format is one of the output formats beyond WAV and MP3 (Orlenza's own).
inline bool IsOwnFormat(std::int32_t format)
{
    return format == Flac || format == Opus || format == Vorbis;
}

// File extension written for an output format. Any other value is named like MP3 (the
// default format), as which an unknown stored format is written (OutputFormatOf).
inline const char* FormatExtension(std::int32_t format)
{
    switch (format) {
    case Wav: return "wav";
    case Flac: return "flac";
    case Opus: return "opus";
    case Vorbis: return "ogg";
    default: return "mp3";
    }
}

// The name a user knows the output format by; empty for a value that is none.
inline const char* FormatName(std::int32_t format)
{
    switch (format) {
    case Wav: return "WAV";
    case Mp3: return "MP3";
    case Flac: return "FLAC";
    case Opus: return "Opus";
    case Vorbis: return "Ogg Vorbis";
    default: return "";
    }
}
