// The INI file class on arbitrary bytes: the text survives parsing unchanged, lookups
// ignore case, ReadString cuts whole characters to the buffer, and a written value reads
// back unchanged (also after reparsing) without disturbing values written before it.

#include "FuzzCheck.h"
#include "IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace std::string_view_literals;

// The keys of the settings store, spelt as the store spells them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> StoreKeys = {{
    {"OUTPUT", "OutputFormat"}, {"OUTPUT", "DesDir"}, {"WAV", "SubFormat"}, {"WAV", "Freq"},
    {"WAV", "Channel"}, {"MP3", "LameBits"}, {"MP3", "LameChannel"}, {"MP3", "Freq"},
}};

// Names and values a write may be handed, among them what a line cannot hold.
constexpr std::array<std::string_view, 22> OddTexts = {
    ""sv, " "sv, "x"sv, "\"q\""sv, "'"sv, "' '"sv, " padded "sv, "a=b"sv, "[s]"sv, "]"sv, "["sv,
    "\t"sv, "\v"sv, "line\nbreak"sv, "cr\r"sv, "nul\0"sv, "\"", "\xc3\xa9t\xc3\xa9"sv,
    "\xff\xfe"sv, "; comment"sv, "-2147483649"sv, "/home/user/Music/"sv,
};

// Swaps ASCII letters only, so "DesDir" becomes "dESdIR" and bytes from 0x80 up stay as they are;
// lookups with the result must find the same value.
std::string FlipCase(std::string_view text)
{
    std::string flipped(text);
    for (char& c : flipped) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return flipped;
}

// Written values are keyed by this, so two writes that differ only in case count as one key, and
// the later value is the one expected.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Counts UTF-8 characters as the bytes that are not continuation bytes (10xxxxxx);
// "\xc3\xa9t\xc3\xa9" counts 3, and each stray byte such as 0xff counts 1.
std::size_t Characters(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

void CheckLookups(const IniFile& document, std::string_view section, std::string_view key)
{
    const std::optional<std::string> value = document.Find(section, key);
    FUZZ_CHECK(value == document.Find(FlipCase(section), FlipCase(key)));

    const std::int32_t number = document.ReadInt(section, key, -7);
    // Only the section is flipped here, so a key spelt as given must still match a section in any
    // case.
    FUZZ_CHECK(number == document.ReadInt(FlipCase(section), key, -7));
    // An absent or empty value must give the default back.
    if (!value || value->empty())
        FUZZ_CHECK(number == -7);

    std::string_view whole = value ? std::string_view(*value) : "fallback"sv;
    // The expected prefix ends at the first NUL byte of the value, or of the fallback when the key
    // is absent.
    whole = whole.substr(0, whole.find('\0'));
    // Size 0 leaves no room at all, 1 room only for the terminator, and 260 room for the longest
    // test values.
    for (const std::size_t buffer : {0, 1, 2, 3, 5, 8, 260}) {
        const std::string text = document.ReadString(section, key, "fallback", buffer);
        FUZZ_CHECK(whole.starts_with(text));
        if (buffer == 0) {
            FUZZ_CHECK(text.empty());
            continue;
        }
        // One place of the buffer is kept for the terminator, so buffer 3 on "\xc3\xa9t\xc3\xa9"
        // may give at most "\xc3\xa9t".
        FUZZ_CHECK(Characters(text) <= buffer - 1);
        // A shorter result is allowed only when exactly buffer - 1 characters came back and the
        // first byte left out begins a character.
        if (text.size() < whole.size()) // cut only where needed, and between characters
            FUZZ_CHECK(Characters(text) == buffer - 1
                       && (static_cast<unsigned char>(whole[text.size()]) & 0xC0) != 0x80);
    }
}

std::string PickName(FuzzedDataProvider& choices)
{
    // Picks one of four sources of text: a section of the store, a key of the store in flipped
    // case, an odd text, or random bytes.
    switch (choices.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return std::string(StoreKeys[choices.ConsumeIntegralInRange<std::size_t>(0, 7)].first);
    case 1:
        return FlipCase(StoreKeys[choices.ConsumeIntegralInRange<std::size_t>(0, 7)].second);
    case 2:
        return std::string(OddTexts[choices.ConsumeIntegralInRange<std::size_t>(0, OddTexts.size() - 1)]);
    default:
        return choices.ConsumeRandomLengthString(24);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile document(text);
    // Parsing must keep the text byte for byte, including line endings and invalid UTF-8.
    FUZZ_CHECK(document.Text() == text);
    for (const auto& [section, key] : StoreKeys)
        CheckLookups(document, section, key);

    // The tail of the input also decides a few writes.
    FuzzedDataProvider choices(data, size);
    std::map<std::pair<std::string, std::string>, std::string> written;
    // At most four writes, and fewer when the provider runs out of bytes.
    for (int i = 0; i < 4 && choices.remaining_bytes() > 0; ++i) {
        const std::string section = PickName(choices);
        const std::string key = PickName(choices);
        const std::string value = PickName(choices);
        // Kept so that a refused write can be checked to leave the text untouched.
        const std::string before = document.Text();
        if (!document.Write(section, key, value)) {
            FUZZ_CHECK(document.Text() == before);
            continue;
        }
        // Only accepted writes are recorded, under lowercased names.
        written[{Lower(section), Lower(key)}] = value;
        // Parsing the written text again must give back the same values.
        const IniFile reparsed(document.Text());
        // Each earlier write must still read back, so a later write may not disturb it in either
        // document.
        for (const auto& [name, expected] : written) {
            FUZZ_CHECK(document.Find(name.first, name.second) == expected);
            FUZZ_CHECK(reparsed.Find(name.first, name.second) == expected);
        }
        // The lookup rules must also hold for the key just written.
        CheckLookups(document, section, key);
    }
    return 0;
}
