/*
 * Checks ExpandNamePattern and SafeFileName against tables of inputs and expected results. Each
 * ExpandNamePattern case gives a pattern, a source file name, whether tags are passed and whether
 * safe names apply. Tag fields fall back to "Unknown …" texts when no tags are passed, and {name}
 * is the source name up to its last dot. Other cases feed hostile tag values and check that each
 * stays inside its own path part, with that part cut to 255 bytes at a character boundary.
 */
#include "OutputPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives one fixed, fully tagged set. The expectations read {year} from Date ("1965-10-01" gives
// 1965), {disc} from Disc and {track:02} from Track (7 gives "07").
AudioTags Tagged()
{
    AudioTags t;
    t.Artist = "Nina Simone";
    t.Album = "Pastel Blues";
    t.Title = "Sinnerman";
    t.Genre = "Jazz";
    t.Date = "1965-10-01";
    t.Track = 7;
    t.TrackTotal = 9;
    t.Disc = 1;
    return t;
}

// With tagged false the case passes nullptr for the tags, so every tag field in the pattern takes
// its fallback text.
struct PatternCase {
    const char* pattern;
    const char* source;
    bool tagged;
    bool safe;
    const char* expected;
};

TEST(OutputPattern, ExpandsFieldsOfTaggedAndUntaggedSources)
{
    // {track:3} pads 7 to "007", and the field name is matched without regard to case. An empty
    // pattern, a lone "/" or one of only spaces falls back to the source name. ".wav", whose only
    // dot is its first character, is kept whole rather than becoming empty.
    const std::vector<PatternCase> cases = {
        {"{name}", "song.flac", true, false, "song"},
        {"{name}", "01. Intro.live.wav", false, false, "01. Intro.live"},
        {"{name}", "track", false, false, "track"},
        {"{name}", ".wav", false, false, ".wav"},
        {"{artist}/{album}/{track:02} {title}", "x.wav", true, false, "Nina Simone/Pastel Blues/07 Sinnerman"},
        {"{artist}/{album}/{track:02} {title}", "x.wav", false, false, "Unknown Artist/Unknown Album/00 Unknown Title"},
        {"{albumartist} - {year} - {genre}", "x.wav", true, false, "Nina Simone - 1965 - Jazz"},
        {"{albumartist} - {year} - {genre}", "x.wav", false, false, "Unknown Artist - Unknown Year - Unknown Genre"},
        {"{disc}-{track:3}-{track}", "x.wav", true, false, "1-007-7"},
        {"{TITLE}", "x.wav", true, false, "Sinnerman"},
        // Unknown fields, widths on texts and unclosed braces stay as written.
        {"{nmae} {artist:02} {title", "x.wav", true, false, "{nmae} {artist:02} {title"},
        // Empty parts and nothing usable.
        {"//{artist}//{name}/", "x.wav", true, false, "Nina Simone/x"},
        {"", "a.b.wav", false, false, "a.b"},
        {"/", "a.wav", false, false, "a"},
        {"  /  ", "a.wav", false, false, "a"},
        // Dot parts of the pattern itself never climb.
        {"../{name}", "a.wav", false, false, "__/a"},
        {"./{name}/.", "a.wav", false, false, "_/a/_"},
        // Safe names over the pattern's own text and the source's name.
        {"{artist}: {title}?", "x.wav", true, true, "Nina Simone_ Sinnerman_"},
        {"con", "x.wav", false, true, "con_"},
        {"{name}", "aux.wav", false, true, "aux_"},
        {"{name}...", "a\\b.wav", false, true, "a_b"},
    };
    for (const PatternCase& c : cases) {
        // The tags are rebuilt for each case, so the pointer handed over always refers to the same
        // untouched values.
        const AudioTags tags = Tagged();
        // The streamed text names the failing case, because the loop itself would not otherwise
        // show which row broke.
        EXPECT_EQ(ExpandNamePattern(c.pattern, c.source, c.tagged ? &tags : nullptr, c.safe), c.expected)
            << "pattern \"" << c.pattern << "\" source \"" << c.source << "\" tagged " << c.tagged << " safe "
            << c.safe;
    }
}

TEST(OutputPattern, HostileTagValuesStayInsideTheirPart)
{
    // 253 + 2 + 2 = 257 bytes. Cutting at 255 would split the second é, so only the first é is
    // kept and the part ends at 255 bytes.
    const std::string longTitle = std::string(253, 'x') + "\xC3\xA9\xC3\xA9"; // 257 bytes, two-byte é at the cut
    struct Case {
        const char* name;
        std::string title;
        bool safe;
        std::string expected;
    };
    // Separators, dot-only parts and control characters in a tag become underscores. "../../etc"
    // therefore stays one part under "A" instead of climbing out of it.
    const std::vector<Case> cases = {
        {"climbing", "../../etc", false, "A/.._.._etc"},
        {"separator", "a/b", false, "A/a_b"},
        {"whole part of dots", "..", false, "A/__"},
        {"one dot", ".", false, "A/_"},
        {"newline and tab", "line\none\tx", false, "A/line_one_x"},
        {"empty", "", false, "A/Unknown Title"},
        {"long", longTitle, false, std::string(253, 'x') + "\xC3\xA9"},
        {"long, safe", longTitle, true, std::string(253, 'x') + "\xC3\xA9"},
        {"backslash and colon, safe", "a\\b:c", true, "A/a_b_c"},
        {"trailing dots and spaces, safe", "end. . ", true, "A/end"},
        {"device name, safe", "nul.txt", true, "A/nul_.txt"},
        {"device name with a space, safe", "LPT1 .x", true, "A/LPT1_ .x"},
        {"nothing left, safe", " ...", true, "A/_"},
    };
    for (const Case& c : cases) {
        AudioTags tags;
        tags.Artist = "A";
        tags.Title = c.title;
        // The long cases use {title} alone, so the whole result is a single part whose length can
        // be compared with 255 exactly.
        const std::string pattern = c.name == std::string("long") || c.name == std::string("long, safe")
            ? "{title}"
            : "{artist}/{title}";
        const std::string path = ExpandNamePattern(pattern, "x.wav", &tags, c.safe);
        EXPECT_EQ(path, c.expected) << c.name;
        // Measures only the text after the last '/', the final part, or the whole path when there
        // is no '/'.
        EXPECT_LE(path.size() - (path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1), 255u) << c.name;
    }
}

TEST(OutputPattern, SafeFileNameMendsWhatWindowsFileSystemsRefuse)
{
    // Reserved characters and controls become '_', and trailing dots and spaces are dropped. A
    // name left empty becomes "_". Device names (CON, COM7, LPT9, NUL) get '_' after the stem and
    // before any extension, while COM0 and CONSOLE stay. 254 'y' plus a three-byte character is
    // 257 bytes, so the whole character goes and 254 bytes remain.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain name.mp3", "plain name.mp3"},
        {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
        {"bell\x07", "bell_"},
        {"dots...", "dots"},
        {"spaces   ", "spaces"},
        {"...", "_"},
        {"", "_"},
        {"CON", "CON_"},
        {"con.mp3", "con_.mp3"},
        {"Com7.tar.gz", "Com7_.tar.gz"},
        {"LPT9", "LPT9_"},
        {"COM0", "COM0"},
        {"CONSOLE", "CONSOLE"},
        {"NUL ", "NUL_"},
        {std::string(300, 'y'), std::string(255, 'y')},
        {std::string(254, 'y') + "\xE2\x82\xAC", std::string(254, 'y')},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(SafeFileName(name), expected) << name;
}

} // namespace
