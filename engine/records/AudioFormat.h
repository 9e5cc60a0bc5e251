#pragma once

#include <cstdint>

// Format of a source file, of the output setting and of a task.
enum AudioFormat : std::int32_t {
    Wav = 1,
    Mp3 = 2,
};

// File extension written for an output format. Any value other than Wav is named like
// MP3 (the default format), as which an unknown stored format is written (OutputFormatOf).
inline const char* FormatExtension(std::int32_t format)
{
    return format == Wav ? "wav" : "mp3";
}
