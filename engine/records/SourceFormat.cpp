/*
 * Gives each source format value a display name, a default decoder and a list of file extensions,
 * all taken from one table built from SourceFormats.def. Slot 0 of the table is an empty entry, so
 * any value it does not know reads as that entry. Lookup by extension lowercases the input and
 * scans the formats in table order, so the first format that lists an extension wins.
 */
#include "SourceFormat.h"

#include "AudioFormat.h"

#include <algorithm>
#include <array>

// A value of either enum can then stand for the same format in the other, for these two formats.
static_assert(static_cast<int>(WavSource) == Wav && static_cast<int>(Mp3Source) == Mp3, "WAV and MP3 keep their described values");

namespace {

struct Entry {
    const char* Name;
    SourceDecoder Decoder;
    std::string_view Extensions; // separated by spaces
};

// Slot 0 comes first and the def lines follow in enum order, so each index equals its SourceFormat
// value.
constexpr std::array<Entry, SourceFormatEnd> Table = {{
    {"", SourceDecoder::None, ""},
#define SOURCE_FORMAT(id, name, decoder, extensions, mimeTypes) {name, SourceDecoder::decoder, extensions},
#include "SourceFormats.def"
#undef SOURCE_FORMAT
}};

const Entry& EntryOf(std::uint8_t format)
{
    // A value at or past SourceFormatEnd falls back to slot 0, giving "" and SourceDecoder::None.
    return Table[format < Table.size() ? format : 0];
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

template <typename Visit>
void ForEachExtension(std::string_view extensions, Visit&& visit)
{
    while (!extensions.empty()) {
        const std::size_t space = extensions.find(' ');
        const std::string_view one = extensions.substr(0, space);
        if (!one.empty())
            visit(one);
        // For "aif aiff" this visits "aif" and then "aiff", while a doubled space gives an empty
        // word that is skipped above.
        extensions.remove_prefix(space == std::string_view::npos ? extensions.size() : space + 1);
    }
}

} // namespace

const char* SourceFormatName(std::uint8_t format)
{
    return EntryOf(format).Name;
}

SourceDecoder DefaultDecoder(std::uint8_t format)
{
    return EntryOf(format).Decoder;
}

SourceFormat SourceFormatOfExtension(std::string_view extension)
{
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    // No visited word is ever empty, so an empty extension matches nothing and returns
    // UnknownSource.
    for (std::size_t format = 1; format < Table.size(); ++format) {
        bool found = false;
        ForEachExtension(Table[format].Extensions, [&](std::string_view one) { found = found || one == lower; });
        if (found)
            return static_cast<SourceFormat>(format);
    }
    return UnknownSource;
}

const std::vector<std::string>& SourceExtensions()
{
    // The list is built once, on the first call; duplicates across formats are kept.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> list;
        for (const Entry& entry : Table)
            ForEachExtension(entry.Extensions, [&](std::string_view one) { list.emplace_back(one); });
        return list;
    }();
    return all;
}
