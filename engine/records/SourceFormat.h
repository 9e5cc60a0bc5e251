#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The library that decodes a source.
enum class SourceDecoder : std::uint8_t {
    None = 0,
    SndFile = 1, // libsndfile: WAV and every container it reads
    Mpg123 = 2,  // libmpg123: MP3
    FFmpeg = 3,  // FFmpeg's libraries: everything else
};

// What a source file holds, as probing found it: from its content, or from its extension
// where the content does not say. The formats Orlenza writes are AudioFormat's, apart
// from these; WAV and MP3 have the same values in both.
enum SourceFormat : std::uint8_t {
    UnknownSource = 0,
#define SOURCE_FORMAT(id, name, decoder, extensions, mimeTypes) id##Source,
#include "SourceFormats.def"
#undef SOURCE_FORMAT
    SourceFormatEnd
};

// The name the Type column shows ("FLAC", "M4A"), empty for UnknownSource and for a
// value that is none.
const char* SourceFormatName(std::uint8_t format);
// The library that decodes the format unless probing found another.
SourceDecoder DefaultDecoder(std::uint8_t format);
// The format of a file extension (without the dot, any case); UnknownSource when no
// format has it.
SourceFormat SourceFormatOfExtension(std::string_view extension);
// Every extension of every format, lower case, in the table's order.
const std::vector<std::string>& SourceExtensions();
