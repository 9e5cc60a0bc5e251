/*
 * Turns a naming pattern such as "{albumartist}/{album}/{track:2} {title}" into a relative path
 * for a source file, from its name and tags. ExpandNamePattern splits the pattern at '/' into
 * parts, replaces each brace group FieldText recognises and keeps other text literally; values
 * pass CleanValue, so tag text cannot add folders. Each part then goes through MendPart, which
 * turns "." and ".." into underscores, optionally applies SafeFileName for Windows-compatible
 * names, and cuts it to 255 bytes on a UTF-8 boundary. Blank parts are dropped, and a pattern
 * yielding nothing falls back to "{name}".
 */
#include "OutputPattern.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t PartLimit = 255; // bytes: NAME_MAX of the common Linux file systems
constexpr std::size_t MaxWidth = 9;

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// A value never leaves its part: no separator, no control character.
std::string CleanValue(std::string value)
{
    for (char& c : value)
        if (c == '/' || IsControl(static_cast<unsigned char>(c)))
            c = '_';
    return value;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string TextField(const std::string& value, const char* unknown)
{
    return value.empty() ? std::string(unknown) : value;
}

std::string Padded(std::uint32_t number, std::size_t width)
{
    std::string digits = std::to_string(number);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

// The text of one "{...}", or false when it names no field (it then stays literal).
bool FieldText(std::string_view inside, const std::string& sourceName, const AudioTags* tags, std::string& text)
{
    // Without tags every tag field reads empty, so the "Unknown ..." texts apply.
    const AudioTags none;
    const AudioTags& t = tags != nullptr ? *tags : none;
    std::size_t width = 0;
    bool hasWidth = false;
    const std::size_t colon = inside.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view digits = inside.substr(colon + 1);
        // The width is one or two digits; "{track:}" or "{track:3a}" stays literal.
        if (digits.empty() || digits.size() > 2
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        // Example: "{track:12}" pads only to 9 digits.
        width = std::min<std::size_t>(std::stoul(std::string(digits)), MaxWidth);
        hasWidth = true;
        inside = inside.substr(0, colon);
    }
    const std::string field = Lower(inside);
    if (field == "track" || field == "disc" || field == "year") {
        const std::uint32_t number = field == "track" ? t.Track : field == "disc" ? t.Disc : t.Year();
        // Year 0 reads as unknown; track and disc 0 are padded like any number, so "{track:2}"
        // with no track gives "00".
        text = field == "year" && number == 0 ? std::string("Unknown Year") : Padded(number, width);
        return true;
    }
    // A width is only for the number fields: "{artist:2}" stays literal.
    if (hasWidth)
        return false;
    if (field == "name") {
        const std::size_t dot = sourceName.rfind('.');
        // Example: "song.flac" gives "song", while ".hidden" keeps its whole name since its only
        // dot is the first byte.
        text = dot == std::string::npos || dot == 0 ? sourceName : sourceName.substr(0, dot);
        if (text.empty())
            text = "Untitled";
    } else if (field == "artist") {
        text = TextField(t.Artist, "Unknown Artist");
    } else if (field == "albumartist") {
        // An empty album artist falls back to the artist, then to "Unknown Artist".
        text = TextField(t.AlbumArtist.empty() ? t.Artist : t.AlbumArtist, "Unknown Artist");
    } else if (field == "album") {
        text = TextField(t.Album, "Unknown Album");
    } else if (field == "title") {
        text = TextField(t.Title, "Unknown Title");
    } else if (field == "genre") {
        text = TextField(t.Genre, "Unknown Genre");
    } else {
        return false;
    }
    return true;
}

// Cuts text to at most limit bytes, never inside a UTF-8 character.
void CutUtf8(std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return;
    std::size_t keep = limit;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back until it lands on a
    // character's first byte.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    text.resize(keep);
}

bool IsReservedDeviceName(std::string_view name)
{
    // Windows ignores the extension and trailing spaces: "con .txt" is the console too.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    const std::string lower = Lower(name);
    static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    if (std::find(plain.begin(), plain.end(), lower) != plain.end())
        return true;
    // Only com1 to com9 and lpt1 to lpt9 are reserved; "com0" and "com10" are not.
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1'
           && lower[3] <= '9';
}

std::string MendPart(std::string part, bool safeNames)
{
    // ".." becomes "__", so no literal or value can climb out of the output folder.
    if (part == "." || part == "..")
        part.assign(part.size(), '_');
    if (safeNames)
        part = SafeFileName(std::move(part));
    CutUtf8(part, PartLimit);
    if (safeNames) // the cut may leave a trailing dot or space
        part = SafeFileName(std::move(part));
    return part;
}

} // namespace

std::string SafeFileName(std::string name)
{
    static constexpr std::string_view refused = "<>:\"/\\|?*";
    for (char& c : name)
        if (IsControl(static_cast<unsigned char>(c)) || refused.find(c) != std::string_view::npos)
            c = '_';
    // Windows drops trailing dots and spaces, so they are removed here rather than left to differ
    // there.
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    if (name.empty())
        return "_";
    if (IsReservedDeviceName(name)) {
        // The '_' goes after the device name, before any spaces and extension: "con.mp3" becomes
        // "con_.mp3", "nul  .txt" becomes "nul_  .txt".
        std::size_t end = std::min(name.find('.'), name.size());
        while (end > 0 && name[end - 1] == ' ')
            --end;
        name.insert(end, "_");
    }
    // The inserted '_' can push a 255-byte name over the limit.
    CutUtf8(name, PartLimit);
    return name;
}

std::string ExpandNamePattern(const std::string& pattern, const std::string& sourceName, const AudioTags* tags,
                              bool safeNames)
{
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '/') {
            parts.emplace_back();
            ++i;
            continue;
        }
        if (c == '{') {
            // An unmatched '{' or a group FieldText rejects is copied one character at a time, so
            // in "{{name}" the first brace stays and "{name}" still expands.
            const std::size_t close = pattern.find('}', i + 1);
            std::string text;
            if (close != std::string::npos
                && FieldText(std::string_view(pattern).substr(i + 1, close - i - 1), sourceName, tags, text)) {
                parts.back() += CleanValue(std::move(text));
                i = close + 1;
                continue;
            }
        }
        // Control characters in the pattern itself become '_'.
        parts.back() += IsControl(static_cast<unsigned char>(c)) ? '_' : c;
        ++i;
    }

    std::string path;
    for (std::string& part : parts) {
        // Empty parts (from "//" or a leading '/') and parts of spaces only are skipped, so the
        // path has no empty folders and never starts with '/'.
        if (part.find_first_not_of(' ') == std::string::npos)
            continue;
        if (!path.empty())
            path += '/';
        path += MendPart(std::move(part), safeNames);
    }
    if (path.empty())
        return ExpandNamePattern("{name}", sourceName, tags, safeNames);
    return path;
}
