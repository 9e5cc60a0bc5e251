/*
 * Tests IniFile, an INI document held as its exact text, for construction from any bytes, lookups
 * through Find, ReadString and ReadInt, Write that edits one line in place or appends lines, and
 * Load and Save on disk. Lookups follow the rules the IniLookup cases list. Write refuses anything
 * a single line cannot hold and then leaves the text unchanged. The disk tests check that a save
 * replaces the file whole or not at all, leaves no temporary file behind, and keeps permissions
 * and symbolic links.
 */
#include "IniFile.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

using testaudio::ReadBytes;
using testaudio::WriteBytes;

namespace {

// Sorted because directory_iterator yields entries in an unspecified order.
std::vector<std::string> FolderEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IniFile, AnyTextParsesAndComesBackByteForByte)
{
    // The s suffix keeps the embedded NULs, since a plain literal would stop at its first \0. The
    // last text is two 100000-character lines.
    const std::string texts[] = {
        "",
        "\n",
        "no line break at the end",
        "a=1\r\nb=2\nc=3\r",
        "x\0y=1\n[\0]\n\0"s,
        "[unterminated\n=\n[]\n]]][[\n",
        "\r\r\r\n\n",
        "\xff\xfe[S]\nk=\xc3\n",
        std::string(100000, '[') + "\n" + std::string(100000, '='),
    };
    for (const std::string& text : texts) {
        IniFile ini(text);
        EXPECT_EQ(ini.Text(), text);
        // A value holding a line break is refused whatever the text around it.
        EXPECT_FALSE(ini.Write("S", "k", "line\nbreak"));
        EXPECT_EQ(ini.Text(), text) << "a refused write changes nothing";
        (void)ini.Find("S", "k");
    }
}

TEST(IniFile, WritingAKeyChangesOnlyItsLine)
{
    IniFile ini("; comment line\n"
                "top=before any section\n"
                "\n"
                "[Alpha]   ; trailing\n"
                "Key = old value  \n"
                "# hash comment\n"
                "other=1\n"
                "\n"
                "[beta]\n"
                "x=1\n"
                "[Alpha]\n"
                "Key=second Alpha section\n");
    // Names match ignoring case and only the first [Alpha] section is edited. "Key = old value  "
    // becomes "Key = new", which keeps the key's spelling and spacing up to the value and drops
    // the trailing blanks.
    EXPECT_TRUE(ini.Write("ALPHA", "key", "new"));
    // A new key goes after other=1, the section's last line before the blank that ends it, not at
    // the end of the file.
    EXPECT_TRUE(ini.Write("alpha", "added", "v"));
    EXPECT_TRUE(ini.Write("Beta", "X", "2"));
    // A missing section is added at the end of the document, followed by the key.
    EXPECT_TRUE(ini.Write("Gamma", "k", "v"));
    EXPECT_EQ(ini.Text(), "; comment line\n"
                          "top=before any section\n"
                          "\n"
                          "[Alpha]   ; trailing\n"
                          "Key = new\n"
                          "# hash comment\n"
                          "other=1\n"
                          "added=v\n"
                          "\n"
                          "[beta]\n"
                          "x=2\n"
                          "[Alpha]\n"
                          "Key=second Alpha section\n"
                          "[Gamma]\n"
                          "k=v\n");
}

TEST(IniFile, AddedLinesFollowTheFilesLineBreaks)
{
    // Added lines copy the document's line breaks, here CR LF for the key and the new section
    // alike.
    IniFile crlf("[S]\r\nA=1\r\n");
    crlf.Write("S", "B", "2");
    crlf.Write("T", "C", "3");
    EXPECT_EQ(crlf.Text(), "[S]\r\nA=1\r\nB=2\r\n[T]\r\nC=3\r\n");

    // A last line with no line break gets one before anything is added after it.
    IniFile open("[S]\nA=1");
    open.Write("S", "B", "2");
    EXPECT_EQ(open.Text(), "[S]\nA=1\nB=2\n");

    // The header is the last line and has no break; the first write adds one, and the second
    // rewrites A in place instead of adding it again.
    IniFile header("x=1\n[S]");
    header.Write("S", "A", "1");
    header.Write("S", "A", "2");
    EXPECT_EQ(header.Text(), "x=1\n[S]\nA=2\n");

    IniFile bare("; only a comment");
    bare.Write("S", "A", "1");
    EXPECT_EQ(bare.Text(), "; only a comment\n[S]\nA=1\n");
}

struct LookupCase {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

// gtest prints a parameter through this overload, so output shows the case label rather than the
// struct's bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.what; }

class IniLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, FindsWhatWindowsWouldRead)
{
    const LookupCase& c = GetParam();
    // std::nullopt means the key is absent, which is distinct from a key with an empty value.
    EXPECT_EQ(IniFile(c.text).Find(c.section, c.key), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, IniLookup, ::testing::Values(
    LookupCase{"names ignore case",          "[OutPut]\nDesDir=/a/\n",           "OUTPUT", "desdir", "/a/"},
    LookupCase{"blanks around names/value",  "  [ S ]  \n\t k \t=  v w  \r\n",    "S", "k", "v w"},
    LookupCase{"double quotes come off",     "[S]\nk=\" a b \"\n",               "S", "k", " a b "},
    LookupCase{"single quotes come off",     "[S]\nk='x'\n",                     "S", "k", "x"},
    LookupCase{"an unpaired quote stays",    "[S]\nk=\"x\n",                     "S", "k", "\"x"},
    LookupCase{"a lone quote stays",         "[S]\nk=\"\n",                      "S", "k", "\""},
    LookupCase{"empty value is found",       "[S]\nk=\n",                        "S", "k", ""},
    LookupCase{"first key wins",             "[S]\nk=1\nK=2\n",                  "S", "k", "1"},
    LookupCase{"first section only",         "[S]\na=1\n[T]\n[s]\nk=2\n",        "S", "k", std::nullopt},
    LookupCase{"key of another section",     "[T]\nk=1\n[S]\n",                  "S", "k", std::nullopt},
    LookupCase{"key above every section",    "k=1\n[S]\n",                       "S", "k", std::nullopt},
    LookupCase{"comment is not a key",       "[S]\n;k=1\n#k=2\n",                "S", "k", std::nullopt},
    LookupCase{"line without = is no key",   "[S]\nk\n",                         "S", "k", std::nullopt},
    LookupCase{"header needs its bracket",   "[S\nk=1\n",                        "S", "k", std::nullopt},
    LookupCase{"text after ] is ignored",    "[S] junk\nk=1\n",                  "S", "k", "1"},
    LookupCase{"first = splits",             "[S]\nk==a=b\n",                    "S", "k", "=a=b"},
    LookupCase{"a NUL ends the value",       "[S]\nk=ab\0cd\n"s,                 "S", "k", "ab"},
    LookupCase{"CR LF and CR inside",        "[S]\r\nk=a\rb\r\n",                "S", "k", "a\rb"},
    LookupCase{"missing file text",          "",                                 "S", "k", std::nullopt}
));
// clang-format on

struct IntCase {
    const char* value; // nullptr: no such key
    std::int32_t expected;
};

// Leading digits are read and parsing stops at the first other character. Quotes come off before
// reading, hex prefixes are not read, and a sign must touch the digits. The digits wrap modulo
// 2^32 and are then read as a signed 32-bit number: 4294967297 gives 1, 4294967296 gives 0 and
// 2147483648 gives INT32_MIN. An empty value gives the default just as a missing key does.
TEST(IniFile, ReadsIntegersAsGetPrivateProfileInt)
{
    const IntCase cases[] = {
        {"12abc", 12},         {"-3", -3},           {"+1", 1},
        {" 7", 7},             {"\" 7\"", 7},        {"0x10", 0},
        {"abc", 0},            {"-", 0},             {"- 3", 0},
        {"42A94967297", 42},   {"B4294967297", 0},   {"4294967296", 0},
        {"4294967297", 1},     {"-4294967297", -1},  {"2147483648", -2147483647 - 1},
        {"", 99},              {nullptr, 99},
    };
    for (const IntCase& c : cases) {
        // With no value the section has no k at all. The read below asks for "s" and "K" to check
        // that names match ignoring case.
        const IniFile ini(c.value ? "[S]\nk=" + std::string(c.value) + "\n" : "[S]\n");
        EXPECT_EQ(ini.ReadInt("s", "K", 99), c.expected) << (c.value ? c.value : "(missing)");
    }
}

// A buffer of n holds at most n - 1 characters, like a C buffer that keeps room for its
// terminator: 4 gives "abc", and 1 or 0 gives "". Counting is in UTF-8 characters, not bytes, so a
// buffer of 3 returns two two-byte characters. A fallback is cut the same way, so 5 gives "fall".
TEST(IniFile, ReadsAtMostBufferSizeMinusOneCharacters)
{
    const IniFile ini("[S]\nk=abcdef\nu=\xc3\xa9\xc3\xa9\xc3\xa9\ne=\n");
    EXPECT_EQ(ini.ReadString("S", "k", "fallback", 1024), "abcdef");
    EXPECT_EQ(ini.ReadString("S", "k", "fallback", 4), "abc");
    EXPECT_EQ(ini.ReadString("S", "k", "fallback", 1), "");
    EXPECT_EQ(ini.ReadString("S", "k", "fallback", 0), "");
    EXPECT_EQ(ini.ReadString("S", "u", "", 3), "\xc3\xa9\xc3\xa9") << "never half a character";
    EXPECT_EQ(ini.ReadString("S", "e", "fallback", 1024), "") << "an empty value is a value";
    EXPECT_EQ(ini.ReadString("S", "missing", "fallback", 1024), "fallback");
    EXPECT_EQ(ini.ReadString("S", "missing", "fallback", 5), "fall");
}

TEST(IniFile, WrittenValuesReadBackUnchanged)
{
    // Stored bare, most of these would change on reading, since lookups trim blanks and take
    // quotes off. The test requires Write to store each one so it reads back as written, both from
    // the live document and after a fresh parse of Text.
    const std::string values[] = {"plain", "", " leading", "trailing\t", "\"quoted\"", "'q'",
                                  "\"", "a = b ; c", "/path/with [brackets]/"};
    IniFile ini;
    for (const std::string& value : values) {
        ASSERT_TRUE(ini.Write("S", "k", value)) << value;
        EXPECT_EQ(ini.Find("S", "k"), value);
        EXPECT_EQ(IniFile(ini.Text()).Find("S", "k"), value);
    }
}

TEST(IniFile, RefusesWhatALineCannotHold)
{
    // Refused are CR, LF or NUL in a value, a key that is empty, has a trailing blank, or holds =
    // or brackets, and a section that is empty, has a leading blank or holds ].
    IniFile ini("[S]\nk=1\n");
    const struct {
        std::string section, key, value;
    } refused[] = {
        {"S", "k", "two\nlines"}, {"S", "k", "cr\r"},   {"S", "k", "nul\0"s},
        {"S", "a=b", "1"},        {"S", "[k]", "1"},    {"S", "", "1"},
        {"S]", "k", "1"},         {"", "k", "1"},       {" S", "k", "1"},
        {"S", "k ", "1"},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(ini.Write(r.section, r.key, r.value)) << r.section << "/" << r.key;
    // Every refusal leaves the text exactly as it was.
    EXPECT_EQ(ini.Text(), "[S]\nk=1\n");
}

class IniFileOnDisk : public ::testing::Test {
protected:
    // Converts to std::string because the path's native string type is std::string on POSIX.
    std::string Path() const { return dir_ / "Config.ini"; }
    testaudio::TempDir dir_;
};

TEST_F(IniFileOnDisk, FirstWriteCreatesTheFileAndItsSection)
{
    IniFile ini("stale");
    // Loading a missing file succeeds and replaces the old text with an empty document.
    ASSERT_TRUE(IniFile::Load(Path(), ini));
    EXPECT_EQ(ini.Text(), "") << "a missing file is an empty document";
    ini.Write("OUTPUT", "OutputFormat", "2");
    ASSERT_TRUE(ini.Save(Path()));
    EXPECT_EQ(ReadBytes(Path()), "[OUTPUT]\nOutputFormat=2\n");
    // Only the saved file remains in the folder, with no temporary left beside it.
    EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{"Config.ini"});
}

TEST_F(IniFileOnDisk, LoadKeepsTheBytesAndSaveReplacesThem)
{
    const std::string text = "; mine\r\n[Foreign]\r\nx = 1\r\n\r\n[S]\r\nk=old\r\n";
    WriteBytes(Path(), text);
    IniFile ini;
    ASSERT_TRUE(IniFile::Load(Path(), ini));
    // Load keeps the CR LF breaks and the foreign section byte for byte; the write afterwards
    // touches only the k line.
    EXPECT_EQ(ini.Text(), text);
    ini.Write("s", "K", "new");
    ASSERT_TRUE(ini.Save(Path()));
    EXPECT_EQ(ReadBytes(Path()), "; mine\r\n[Foreign]\r\nx = 1\r\n\r\n[S]\r\nk=new\r\n");
}

TEST_F(IniFileOnDisk, AnUnreadableFileIsAFailureNotAnEmptyDocument)
{
    // A directory at the path cannot be read as a file, so Load fails and keeps the document it
    // was given.
    fs::create_directory(Path());
    IniFile ini("kept");
    EXPECT_FALSE(IniFile::Load(Path(), ini));
    EXPECT_EQ(ini.Text(), "kept");
}

TEST_F(IniFileOnDisk, AFailedWriteLeavesTheOldFileWhole)
{
    const std::string old = "[S]\nk=old\n";
    WriteBytes(Path(), old);
    IniFile ini(old);
    // 4096 bytes is far past the 64-byte limit set below, so the save cannot complete.
    ini.Write("S", "k", std::string(4096, 'x'));

    // A file size limit makes the temporary file's write fail part-way, for root too.
    bool written;
    {
        // The limit is lifted when this block ends, before the file is read back.
        testaudio::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.Active());
        written = ini.Save(Path());
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(Path()), old);
    EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{"Config.ini"})
        << "the temporary file is removed";
}

TEST_F(IniFileOnDisk, AReadOnlyFolderLeavesTheOldFileWhole)
{
    // Root ignores a folder's write permission, so the save would succeed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    WriteBytes(Path(), "[S]\nk=old\n");
    fs::permissions(dir_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    IniFile ini("[S]\nk=new\n");
    EXPECT_FALSE(ini.Save(Path()));
    // Restored before the read-back so the folder is writable again.
    fs::permissions(dir_.Path(), fs::perms::owner_all);
    EXPECT_EQ(ReadBytes(Path()), "[S]\nk=old\n");
}

TEST_F(IniFileOnDisk, AMissingFolderIsAFailedSave)
{
    // Save does not create missing folders.
    EXPECT_FALSE(IniFile("[S]\nk=1\n").Save(dir_ / "gone/Config.ini"));
    EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(IniFileOnDisk, SaveKeepsPermissionsAndLinks)
{
    fs::create_directory(dir_ / "dotfiles");
    const std::string real = dir_ / "dotfiles/Config.ini";
    WriteBytes(real, "[S]\nk=old\n");
    ::chmod(real.c_str(), 0640);
    // Config.ini in the test folder becomes a link to the real file in dotfiles.
    fs::create_symlink(real, Path());

    ASSERT_TRUE(IniFile("[S]\nk=new\n").Save(Path()));
    // The link is still a link, and the new text lands in the file it points to.
    EXPECT_TRUE(fs::is_symlink(Path()));
    EXPECT_EQ(ReadBytes(real), "[S]\nk=new\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Any temporary used for the save, in either folder, must be gone.
    EXPECT_EQ(FolderEntries(dir_ / "dotfiles"), std::vector<std::string>{"Config.ini"});
}

} // namespace
