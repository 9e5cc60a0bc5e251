/*
 * Exercises the settings store against real files under a per-test temporary home. Each test
 * points HOME and XDG_CONFIG_HOME at folders of its own and writes a settings file text. It then
 * runs the store's Start, LoadSettings, SaveSettings or Reset and checks three things: the
 * in-memory record, the exact bytes left on disk, and the messages captured through the message
 * handler. Table-driven suites cover the loading rules and files that are not regular files, such
 * as pipes and links to pipes or devices. They also cover how the default output folder and the
 * settings folder are derived from the environment and from user-dirs.dirs. Every store is
 * constructed only after the fixture has set the environment.
 */
#include "MessageHandler.h"
#include "SettingsStore.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

using testaudio::ReadBytes;
using testaudio::WriteBytes;

namespace {

// One reported message as the handler received it; defaulted equality lets a whole vector of
// captured messages be compared in one expectation.
struct Message {
    std::string Text;
    MessageKind Kind;
    bool operator==(const Message&) const = default;
};

// Lets gtest print a Message in failure output, tagged with its kind, instead of dumping raw
// bytes.
void PrintTo(const Message& m, std::ostream* os)
{
    *os << (m.Kind == MessageKind::Error ? "[error] " : "[plain] ") << m.Text;
}

// Every test gets its own home and configuration folders and records the messages.
class SettingsFixture : public ::testing::Test {
protected:
    // The order matters: the old environment is saved before it is overwritten, and the handler is
    // installed last so that nothing reported during setup is recorded.
    void SetUp() override
    {
        savedHome_ = std::getenv("HOME");
        savedConfig_ = std::getenv("XDG_CONFIG_HOME");
        // Only the home folder is made; the configuration folder is left absent so that the
        // first-start test can see the store create it.
        fs::create_directory(Home());
        ::setenv("HOME", Home().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
        // Every message goes into messages_ instead of reaching the user; the handler that was in
        // place is returned and kept for TearDown.
        previous_ = SetMessageHandler([this](const std::string& text, MessageKind kind) {
            messages_.push_back({text, kind});
        });
    }
    // Undoes SetUp in the other direction: the previous handler comes back and both variables get
    // their saved values, so the next test starts from the process-wide state main set up.
    void TearDown() override
    {
        SetMessageHandler(previous_);
        ::setenv("HOME", savedHome_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    }

    // Both paths hang off the per-test TempDir, so no test can see another's files.
    std::string Home() const { return dir_ / "home"; }
    std::string Config() const { return dir_ / "config"; }
    // The file the store is expected to use: the configuration folder, the program's folder, then
    // Config.ini.
    std::string SettingsFile() const { return Config() + "/Orlenza/Config.ini"; }
    // Writes a settings text exactly as given, creating the folders first, so a test can start
    // from text the store itself would never produce.
    void WriteSettingsFile(const std::string& text) const
    {
        fs::create_directories(Config() + "/Orlenza");
        WriteBytes(SettingsFile(), text);
    }
    // The record a first start gives, with no music or desktop folder present.
    ConversionSettings Defaults() const
    {
        // With no music or desktop folder under home, the default output folder is home plus
        // "Music/", trailing slash included, as the DefaultOutput table shows for "nothing there".
        ConversionSettings s;
        s.DesDir = Home() + "/Music/";
        return s;
    }

    testaudio::TempDir dir_;
    std::string savedHome_, savedConfig_;
    MessageHandler previous_;
    std::vector<Message> messages_;
};

TEST_F(SettingsFixture, FirstStartCreatesTheFolderAndAnEmptyFile)
{
    // A fresh store with no file yet; Start is what creates the folder and the file.
    SettingsStore store;
    store.Start();
    EXPECT_EQ(store.Folder(), Config() + "/Orlenza");
    EXPECT_TRUE(fs::is_regular_file(SettingsFile()));
    // The created file stays empty: starting never fills in the default keys.
    EXPECT_EQ(fs::file_size(SettingsFile()), 0u);
    const ConversionSettings& s = store.Settings();
    EXPECT_EQ(s.OutputFormat, 2);   // MP3
    EXPECT_EQ(s.LameBits, 11);      // 128 kbit/s
    EXPECT_EQ(s.Mp3Freq, 0);        // automatic
    EXPECT_EQ(s.LameChannel, 0);    // automatic
    EXPECT_EQ(s, Defaults());
    EXPECT_TRUE(messages_.empty());
    // The default output folder is only a path in the record; nothing is created on disk until a
    // conversion needs it.
    EXPECT_FALSE(fs::exists(Home() + "/Music")) << "the output folder is made by a conversion";
}

// One row of the loading table: a Config.ini text and the record the store must hold after Start.
struct LoadCase {
    const char* what;
    std::string text; // Config.ini
    ConversionSettings expected; // an empty DesDir stands for the default output folder
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.what; }

// Arguments follow the order of the eight keys, with desDir last so it can default; the braced
// return lists the record's own member order, where DesDir comes second.
ConversionSettings Make(std::int16_t outputFormat, std::int16_t subFormat, std::int16_t wavFreq,
                        std::int32_t wavChannel, std::int16_t lameBits, std::int16_t lameChannel,
                        std::int16_t mp3Freq, std::string desDir = {})
{
    return {outputFormat, std::move(desDir), subFormat, wavFreq,
            wavChannel, lameBits, lameChannel, mp3Freq};
}

// The defaults with a format of Orlenza's own in effect.
ConversionSettings InFormat(std::int16_t format)
{
    ConversionSettings s;
    // The expected record is whatever SetOutputFormat makes, so these cases do not depend on which
    // fields choosing a format touches.
    SetOutputFormat(s, format);
    return s;
}

std::vector<LoadCase> LoadCases()
{
    // One slash plus 1499 letters makes 1500 characters, so the "cut to 1023" case has something
    // to cut.
    const std::string longDir = "/" + std::string(1499, 'd');
    // Make(2, 1, 0, 0, 11, 0, 0) is the all-default record. Worked numbers for the 16-bit case:
    // 65537 is 0x10001 and keeps 1, 32768 becomes -32768, the 32-bit Channel value 4294967298 is
    // 2^32 + 2 and keeps 2, and -65526 is -65536 + 10 and keeps 10. In the number case only
    // leading decimal digits count: "0x10" gives 0, "12abc" gives 12, "+5" gives 5, and an empty
    // SubFormat keeps its default 1.
    return {
        {"empty file", "", Make(2, 1, 0, 0, 11, 0, 0)},
        {"only OUTPUT/OutputFormat = 1", "[OUTPUT]\nOutputFormat=1\n", Make(1, 1, 0, 0, 11, 0, 0)},
        {"all eight keys",
         "[OUTPUT]\nOutputFormat=1\nDesDir=/srv/out/\n[WAV]\nSubFormat=0\nFreq=5\nChannel=2\n"
         "[MP3]\nLameBits=16\nLameChannel=1\nFreq=8\n",
         Make(1, 0, 5, 2, 16, 1, 8, "/srv/out/")},
        {"names in any case, blanks around",
         "[output]\n  outputformat = 1 \n[Mp3]\nLAMEBITS\t=\t3\n", Make(1, 1, 0, 0, 3, 0, 0)},
        {"numbers as GetPrivateProfileInt reads them",
         "[OUTPUT]\nOutputFormat=0x10\n[WAV]\nSubFormat=\nFreq=12abc\nChannel=-3\n"
         "[MP3]\nLameBits= 7\nLameChannel=abc\nFreq=+5\n",
         Make(0, 1, 12, -3, 7, 0, 5)},
        {"16-bit fields keep the low 16 bits",
         "[OUTPUT]\nOutputFormat=65537\n[WAV]\nFreq=32768\nChannel=4294967298\n"
         "[MP3]\nLameBits=-65526\n",
         Make(1, 1, -32768, 2, 10, 0, 0)},
        {"out-of-table values are kept",
         "[OUTPUT]\nOutputFormat=7\n[WAV]\nFreq=9\n[MP3]\nLameBits=99\nLameChannel=3\n",
         Make(7, 1, 9, 0, 99, 3, 0)},
        {"first section of a name, comments ignored",
         "[OUTPUT]\nOutputFormat=1\n;DesDir=/x/\n[OUTPUT]\nOutputFormat=2\nDesDir=/y/\n",
         Make(1, 1, 0, 0, 11, 0, 0)},
        {"1500-character DesDir is cut to 1023", "[OUTPUT]\nDesDir=" + longDir + "\n",
         Make(2, 1, 0, 0, 11, 0, 0, longDir.substr(0, 1023))},
        {"quoted DesDir keeps its blanks", "[OUTPUT]\nDesDir=\" /my out/ \"\n",
         Make(2, 1, 0, 0, 11, 0, 0, " /my out/ ")},
        {"keys of our own section, any nonzero switch is on",
         "[MP3]\nLameBits=3\n[orlenza]\nfullband=1\nFullPrecision=7\nEncoderThreads=1\nKeepGoing=1\nTags=0\nID3V24=1\n"
         "FilesAtOnce=3\nPlacement=2\nNamePattern={artist}/{album}/{track:02} {title}\nSafeNames=1\nExisting=2\n"
         "KeepTime=1\n"
         "[Other]\nFullBand=0\n",
         [] {
             // Our own section is matched without regard to case ("[orlenza]", "fullband"),
             // FullPrecision=7 counts as on, and the FullBand=0 under [Other] has no effect.
             ConversionSettings s = Make(2, 1, 0, 0, 3, 0, 0);
             s.FullBand = true;
             s.FullPrecision = true;
             s.EncoderThreads = 1;
             s.KeepGoing = true;
             s.Tags = false;
             s.Id3v24 = true;
             s.FilesAtOnce = 3;
             s.Placement = PlaceKeepingTree;
             s.NamePattern = "{artist}/{album}/{track:02} {title}";
             s.SafeNames = true;
             s.Existing = UpdateWhenOlder;
             s.KeepTime = true;
             return s;
         }()},
        // A format of our own counts while [OUTPUT] OutputFormat still holds the one
        // format saved beside it; once that key says something else, the key holds.
        {"FLAC beside WAV", "[OUTPUT]\nOutputFormat=1\n[Orlenza]\nOutputFormat=flac\n", InFormat(Flac)},
        {"Opus beside MP3", "[OUTPUT]\nOutputFormat=2\n[Orlenza]\nOutputFormat=Opus\n", InFormat(Opus)},
        {"Vorbis beside the default MP3", "[Orlenza]\nOutputFormat=VORBIS\n", InFormat(Vorbis)},
        {"FLAC beside an MP3 of the eight keys is MP3", "[OUTPUT]\nOutputFormat=2\n[Orlenza]\nOutputFormat=FLAC\n",
         Make(2, 1, 0, 0, 11, 0, 0)},
        {"Opus beside a WAV of the eight keys is WAV", "[OUTPUT]\nOutputFormat=1\n[Orlenza]\nOutputFormat=Opus\n",
         Make(1, 1, 0, 0, 11, 0, 0)},
        {"a format name we do not know", "[Orlenza]\nOutputFormat=aac\n", Make(2, 1, 0, 0, 11, 0, 0)},
        {"48000 beside 44100", "[WAV]\nFreq=8\n[MP3]\nFreq=8\n[Orlenza]\nWavFreq48000=1\nMp3Freq48000=1\n", [] {
             // The 48000 switches hold here because both Freq indexes are 8, the index the eight
             // keys use for 44100; the next case shows that index 5 makes them read as off.
             ConversionSettings s = Make(2, 1, 8, 0, 11, 0, 8);
             s.WavFreq48000 = true;
             s.Mp3Freq48000 = true;
             return s;
         }()},
        {"48000 beside another rate: the Freq index holds",
         "[WAV]\nFreq=5\n[Orlenza]\nWavFreq48000=1\nMp3Freq48000=1\n", Make(2, 1, 5, 0, 11, 0, 0)},
        {"every setting of the formats beyond WAV and MP3",
         "[Orlenza]\nMp3VbrQuality=3\nFlacBits=24\nFlacLevel=8\nFlacRate=48000\nFlacChannel=1\nOpusBitrate=24\n"
         "OpusRate=16000\nOpusChannel=1\nVorbisBitrate=192\nVorbisRate=32000\nVorbisChannel=2\n",
         [] {
             // Each setting of the other formats is read from our section as written when it is a
             // plain number the store accepts.
             ConversionSettings s = Make(2, 1, 0, 0, 11, 0, 0);
             s.Mp3VbrQuality = 3;
             s.FlacBits = 24;
             s.FlacLevel = 8;
             s.FlacRate = 48000;
             s.FlacChannel = 1;
             s.OpusBitrate = 24;
             s.OpusRate = 16000;
             s.OpusChannel = 1;
             s.VorbisBitrate = 192;
             s.VorbisRate = 32000;
             s.VorbisChannel = 2;
             return s;
         }()},
        {"loudness in LUFS and dBTP with a point, ReplayGain",
         "[Orlenza]\nLoudness=-16.5\nTruePeak=-1.5\nReplayGain=1\n",
         [] {
             // LUFS and dBTP values are decimals with a point; the two cases after this one show
             // "off", 3, -4 and "-1,5" all leaving the defaults.
             ConversionSettings s = Make(2, 1, 0, 0, 11, 0, 0);
             s.Loudness = -16.5;
             s.TruePeak = -1.5;
             s.ReplayGain = true;
             return s;
         }()},
        {"loudness off, and values out of range or no numbers at their defaults",
         "[Orlenza]\nLoudness=off\nTruePeak=3\n", Make(2, 1, 0, 0, 11, 0, 0)},
        {"a loudness past the loudest target, a ceiling with a comma", "[Orlenza]\nLoudness=-4\nTruePeak=-1,5\n",
         Make(2, 1, 0, 0, 11, 0, 0)},
    };
}

// The fixture's folders and message capture, driven by the LoadCases table.
class SettingsLoading : public SettingsFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoading, TakesEveryKeyOrItsDefault)
{
    // Each case starts from its text on disk and a store that has never been started.
    WriteSettingsFile(GetParam().text);
    SettingsStore store;
    store.Start();
    ConversionSettings expected = GetParam().expected;
    // The table cannot hold the home path, which is known only at run time, so an empty DesDir is
    // replaced with the default here; an explicitly empty DesDir is tested separately.
    if (expected.DesDir.empty())
        expected.DesDir = Defaults().DesDir;
    EXPECT_EQ(store.Settings(), expected);
    EXPECT_TRUE(messages_.empty());
    // The file's bytes must be unchanged: loading never normalises or adds keys.
    EXPECT_EQ(ReadBytes(SettingsFile()), GetParam().text) << "loading never writes";
}

INSTANTIATE_TEST_SUITE_P(Config, SettingsLoading, ::testing::ValuesIn(LoadCases()));

// An explicit "DesDir=" with nothing after it stays empty and is not replaced by the default
// folder.
TEST_F(SettingsFixture, AnEmptyDesDirIsTakenAsWritten)
{
    WriteSettingsFile("[OUTPUT]\nDesDir=\n");
    SettingsStore store;
    store.Start();
    EXPECT_EQ(store.Settings().DesDir, "");
}

// Reset deletes the whole file, foreign keys included, and puts the defaults back in memory; the
// next save then writes a fresh file with all eight keys in a fixed order.
TEST_F(SettingsFixture, ResetDeletesTheFileAndShutdownWritesAllEightKeys)
{
    WriteSettingsFile("[OUTPUT]\nOutputFormat=1\nDesDir=/srv/out/\nForeign=gone with the file\n"
                      "[MP3]\nLameBits=3\n");
    SettingsStore store;
    store.Start();
    // Confirms the file was read before Reset, so the later default values come from Reset and not
    // from a failed load.
    ASSERT_EQ(store.Settings().LameBits, 3);

    store.Reset();
    EXPECT_FALSE(fs::exists(SettingsFile()));
    EXPECT_EQ(store.Settings(), Defaults());

    // Settings() hands out a modifiable reference; this change must reach the file.
    store.Settings().WavFreq = 4; // changed in memory, as the options dialog would
    ASSERT_TRUE(store.SaveSettings());
    // The fixed order is [OUTPUT], then [WAV], then [MP3], each with its keys; the WAV Freq shows
    // the in-memory change of 4.
    EXPECT_EQ(ReadBytes(SettingsFile()), "[OUTPUT]\n"
                                       "OutputFormat=2\n"
                                       "DesDir=" + Home() + "/Music/\n"
                                       "[WAV]\n"
                                       "SubFormat=1\n"
                                       "Freq=4\n"
                                       "Channel=0\n"
                                       "[MP3]\n"
                                       "LameBits=11\n"
                                       "LameChannel=0\n"
                                       "Freq=0\n");
    EXPECT_TRUE(messages_.empty());
}

// A save edits the existing text in place rather than rewriting the file. It keeps comments, blank
// lines, foreign keys and foreign sections, and it keeps the original spelling of section and key
// names.
TEST_F(SettingsFixture, ANormalSaveRewritesEveryKeyAndKeepsForeignLines)
{
    WriteSettingsFile("; Orlenza settings\n"
                      "[output]\n"
                      "outputformat = 1\n"
                      "Extra=keep me\n"
                      "\n"
                      "[Foreign]\n"
                      "Freq=not ours\n"
                      "[WAV]\n"
                      "Freq=12abc\n"
                      "Channel= -3 \n");
    // Loaded as it stands: OutputFormat 1, WAV Freq 12 and Channel -3, with everything else at its
    // default.
    SettingsStore store;
    store.Start();
    // Worked result: "12abc" is rewritten as 12 and "Channel= -3 " loses only its trailing blank.
    // The missing DesDir goes at the end of its section, before the blank line, and SubFormat is
    // appended to [WAV]. The missing [MP3] section is added at the end. The Freq under [Foreign]
    // is left alone.
    ASSERT_TRUE(store.SaveSettings());
    EXPECT_EQ(ReadBytes(SettingsFile()), "; Orlenza settings\n"
                                       "[output]\n"
                                       "outputformat = 1\n"
                                       "Extra=keep me\n"
                                       "DesDir=" + Home() + "/Music/\n"
                                       "\n"
                                       "[Foreign]\n"
                                       "Freq=not ours\n"
                                       "[WAV]\n"
                                       "Freq=12\n"
                                       "Channel= -3\n"
                                       "SubFormat=1\n"
                                       "[MP3]\n"
                                       "LameBits=11\n"
                                       "LameChannel=0\n"
                                       "Freq=0\n");

    // A second store reading the saved file must end with an equal record.
    SettingsStore again;
    again.Start();
    EXPECT_EQ(again.Settings(), store.Settings()) << "what was saved loads back";
}

// Our own keys are left out while they hold their defaults. Once a key is in the file, it is
// written on every later save, even after it has gone back to its default.
TEST_F(SettingsFixture, OurOwnKeysGoIntoTheirSectionOnceSet)
{
    WriteSettingsFile("[MP3]\nLameBits=3\n");
    SettingsStore store;
    store.Start();
    ASSERT_TRUE(store.SaveSettings());
    // No section of our own yet, since every setting of our own is still at its default.
    EXPECT_EQ(ReadBytes(SettingsFile()).find("Orlenza"), std::string::npos) << "not while they have their defaults";

    store.Settings().FullPrecision = true;
    store.Settings().KeepGoing = true;
    store.Settings().EncoderThreads = 1;
    store.Settings().FilesAtOnce = 1;
    store.Settings().Tags = false; // on by default: written when turned off
    store.Settings().Placement = PlaceNextToSource;
    store.Settings().NamePattern = "{year} {name}";
    ASSERT_TRUE(store.SaveSettings());
    // The changed switches, counts, placement and name pattern must load back unchanged.
    SettingsStore again;
    again.Start();
    EXPECT_EQ(again.Settings(), store.Settings()) << "what was saved loads back";
    store.Settings().FullPrecision = false;
    store.Settings().KeepGoing = false;
    store.Settings().EncoderThreads = 0;
    store.Settings().FilesAtOnce = 0;
    store.Settings().Tags = true;
    store.Settings().Placement = PlaceInFolder;
    store.Settings().NamePattern = DefaultNamePattern;
    // Everything goes back to its default, but the keys are already in the file, so they stay.
    ASSERT_TRUE(store.SaveSettings());
    const std::string text = ReadBytes(SettingsFile());
    EXPECT_TRUE(text.starts_with("[MP3]\nLameBits=3\n")) << text;
    // The keys come in the store's own order, not the order they were set in; DefaultNamePattern
    // is written out as "{name}".
    EXPECT_TRUE(text.ends_with("\n[Orlenza]\nFullPrecision=0\nKeepGoing=0\nTags=1\nPlacement=0\nEncoderThreads=0\n"
                               "FilesAtOnce=0\nNamePattern={name}\n"))
        << "kept once there: " << text;
}

// A format or 48000 Hz of our own goes into our section; the eight keys then hold
// what a reader of them alone does best with (WAV for FLAC, MP3 for Opus and Vorbis,
// 44100 for 48000), and settings still at their defaults stay out.
TEST_F(SettingsFixture, FormatsOfOurOwnLeaveTheEightKeysMeaningful)
{
    WriteSettingsFile("");
    SettingsStore store;
    store.Start();
    ConversionSettings& s = store.Settings();
    // Opus cannot be said in the eight keys, so OutputFormat=2 (MP3) is written there and "Opus"
    // goes to our section. Mp3Freq 8 with the 48000 switch leaves Freq=8 in [MP3] plus
    // Mp3Freq48000=1, and the non-default FlacLevel is added.
    SetOutputFormat(s, Opus);
    s.Mp3Freq = 8;
    s.Mp3Freq48000 = true;
    s.FlacLevel = 8;
    ASSERT_TRUE(store.SaveSettings());
    std::string text = ReadBytes(SettingsFile());
    EXPECT_NE(text.find("[OUTPUT]\nOutputFormat=2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[MP3]\nLameBits=11\nLameChannel=0\nFreq=8\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n[Orlenza]\nOutputFormat=Opus\nMp3Freq48000=1\nFlacLevel=8\n")) << text;
    // The record comes back whole, from the eight keys and our section together.
    SettingsStore again;
    again.Start();
    EXPECT_EQ(again.Settings(), s) << "what was saved loads back";

    // FLAC maps to OutputFormat=1 (WAV) in the eight keys.
    SetOutputFormat(s, Flac);
    ASSERT_TRUE(store.SaveSettings());
    text = ReadBytes(SettingsFile());
    EXPECT_NE(text.find("[OUTPUT]\nOutputFormat=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Orlenza]\nOutputFormat=FLAC\n"), std::string::npos) << text;

    // Going back to MP3 still writes our OutputFormat key and Mp3Freq48000=0, since both are
    // already in the file.
    SetOutputFormat(s, Mp3);
    s.Mp3Freq48000 = false;
    ASSERT_TRUE(store.SaveSettings());
    text = ReadBytes(SettingsFile());
    EXPECT_NE(text.find("[OUTPUT]\nOutputFormat=2\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n[Orlenza]\nOutputFormat=MP3\nMp3Freq48000=0\nFlacLevel=8\n")) << "kept once there: " << text;
    SettingsStore last;
    last.Start();
    EXPECT_EQ(last.Settings(), s);
}

// Decimals are written in their shortest form (-16.3 stays "-16.3") and must read back as the same
// doubles. The keys are ordered ReplayGain, Loudness, TruePeak.
TEST_F(SettingsFixture, LoudnessKeysAreWrittenOnceSetAndReadBackExactly)
{
    WriteSettingsFile("[MP3]\nLameBits=3\n");
    SettingsStore store;
    store.Start();
    store.Settings().Loudness = -16.3;
    store.Settings().TruePeak = -1.5;
    store.Settings().ReplayGain = true;
    ASSERT_TRUE(store.SaveSettings());
    EXPECT_TRUE(ReadBytes(SettingsFile()).ends_with("\n[Orlenza]\nReplayGain=1\nLoudness=-16.3\nTruePeak=-1.5\n"))
        << ReadBytes(SettingsFile());
    SettingsStore again;
    again.Start();
    EXPECT_EQ(again.Settings(), store.Settings());

    // Turned off, the key says so; the ceiling keeps its value.
    store.Settings().Loudness = 0;
    // A Loudness of 0 is written as "off", and ReplayGain 0 stays in the file once written.
    store.Settings().ReplayGain = false;
    ASSERT_TRUE(store.SaveSettings());
    EXPECT_TRUE(ReadBytes(SettingsFile()).ends_with("\n[Orlenza]\nReplayGain=0\nLoudness=off\nTruePeak=-1.5\n"))
        << ReadBytes(SettingsFile());
    SettingsStore third;
    third.Start();
    EXPECT_EQ(third.Settings(), store.Settings());
}

// The backslash is taken as a literal character of the folder name. It is neither an escape nor a
// separator, so the folder is created under "cfg\x" and no "cfg" folder appears.
TEST_F(SettingsFixture, ABackslashInTheConfigFolderIsPartOfItsName)
{
    const std::string config = dir_ / "cfg\\x";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    SettingsStore store;
    store.Start();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(fs::is_regular_file(config + "/Orlenza/Config.ini"));
    EXPECT_FALSE(fs::exists(dir_ / "cfg"));
}

TEST_F(SettingsFixture, AnUncreatableFolderIsReportedOnceAndTheRestIsQuiet)
{
    // A regular file where a folder is needed makes creating the configuration folder fail.
    WriteBytes(dir_ / "blocker", "a file where a folder should be");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "blocker/config").c_str(), 1);
    SettingsStore store;
    store.Start();
    const std::string folder = dir_ / "blocker/config/Orlenza";
    // The failure is reported once as a plain message naming the folder, and the defaults stay in
    // effect.
    const Message expected{"Fail to create folder " + folder + " !!", MessageKind::Plain};
    EXPECT_EQ(messages_, std::vector<Message>{expected});
    EXPECT_EQ(store.Settings(), Defaults());

    // With no file there, a load succeeds as defaults; a save fails without another message, and
    // Reset is silent, so the total stays at one.
    EXPECT_TRUE(store.LoadSettings()) << "no file reads as defaults";
    EXPECT_FALSE(store.SaveSettings());
    store.Reset();
    EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(SettingsFixture, AnUncreatableEmptyFileIsReported)
{
    // A dangling link into a missing folder: no file there, yet none can be made.
    fs::create_directories(Config() + "/Orlenza");
    // The link makes the settings path appear to be absent, yet creating a file through it fails
    // because the link's target folder does not exist.
    fs::create_symlink(dir_ / "nowhere/Config.ini", SettingsFile());
    SettingsStore store;
    store.Start();
    const Message expected{"Fail to create file " + SettingsFile() + " !!", MessageKind::Plain};
    EXPECT_EQ(messages_, std::vector<Message>{expected});
    EXPECT_EQ(store.Settings(), Defaults());
}

TEST_F(SettingsFixture, AnUnreadableFileShowsTheLoadErrorAndKeepsTheValues)
{
    // A folder in the file's place makes loading fail.
    fs::create_directories(SettingsFile()); // a folder in the file's place
    SettingsStore store;
    // Set before Start to show that a failed load leaves the record as it was, instead of
    // resetting it to defaults.
    store.Settings().LameBits = 5;
    store.Start();
    const Message expected{"An Error Occurred while loading settings!", MessageKind::Error};
    EXPECT_EQ(messages_, std::vector<Message>{expected});
    EXPECT_EQ(store.Settings().LameBits, 5);
    // Saving also fails and leaves the folder in place, not replaced by a file.
    EXPECT_FALSE(store.SaveSettings());
    EXPECT_TRUE(fs::is_directory(SettingsFile()));
}

// Runs call on a thread of its own. When it is still blocked after a while (opening a
// pipe that has no writer), the pipe's other end is opened to release it and the result
// is false.
bool EndsWithoutBlocking(const std::function<void()>& call, const std::string& pipe)
{
    // A packaged_task gives a future, so the thread's end can be waited on with a time limit.
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    // Ten seconds is ample for an open or read that does not block.
    const bool ended = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) {
        // A non-blocking open for writing succeeds only while some reader has the pipe open, so it
        // does something only when the call is stuck opening it. Closing at once then lets the
        // reader see end of file.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // Joined in both cases, so the lambda's captures outlive the thread.
    thread.join();
    return ended;
}

// The kinds of non-regular file placed at the settings path.
enum class Thing { Pipe, LinkToAPipe, LinkToADevice };

struct ThingCase {
    const char* id;
    Thing thing;
};

void PrintTo(const ThingCase& c, std::ostream* os) { *os << c.id; }

class ConfigThatIsNoFile : public SettingsFixture, public ::testing::WithParamInterface<ThingCase> {};

// Config.ini may be anything a user or a program left there. Start-up must not wait on
// a pipe or read a device without end, and saving must not put a regular file in the
// place of a device (as root: any device); both report their error and leave it alone.
TEST_P(ConfigThatIsNoFile, IsNeitherReadNorReplaced)
{
    fs::create_directories(Config() + "/Orlenza");
    const std::string target = dir_ / "target";
    // Builds the thing at the settings path: a FIFO itself, or a symlink to a FIFO or to a
    // character device node in the temporary folder.
    switch (GetParam().thing) {
    case Thing::Pipe:
        ASSERT_EQ(::mkfifo(SettingsFile().c_str(), 0600), 0);
        break;
    case Thing::LinkToAPipe:
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        fs::create_symlink(target, SettingsFile());
        break;
    case Thing::LinkToADevice:
        // A node of its own, like /dev/null's, so that no real device is at stake.
        if (::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            GTEST_SKIP() << "no device nodes without privilege";
        fs::create_symlink(target, SettingsFile());
        break;
    }
    // The path EndsWithoutBlocking must open for writing: the FIFO itself, or the link's target.
    const std::string pipe = GetParam().thing == Thing::Pipe ? SettingsFile() : target;
    // The type is recorded without following links, so a replacement by a regular file shows up
    // afterwards.
    const auto kind = fs::symlink_status(pipe).type();

    SettingsStore store;
    // Start must report a load error and not block; then the save must report its own error and
    // not block either.
    ASSERT_TRUE(EndsWithoutBlocking([&] { store.Start(); }, pipe)) << "start-up waited on the pipe";
    bool saved = true;
    ASSERT_TRUE(EndsWithoutBlocking([&] { saved = store.SaveSettings(); }, pipe)) << "saving waited on the pipe";

    const std::vector<Message> expected = {{"An Error Occurred while loading settings!", MessageKind::Error},
                                           {"An error occurred while saving settings!", MessageKind::Error}};
    EXPECT_EQ(messages_, expected);
    EXPECT_FALSE(saved);
    EXPECT_EQ(store.Settings(), Defaults());
    // The thing at the target path is still the same kind.
    EXPECT_EQ(fs::symlink_status(pipe).type(), kind) << "replaced";
    // The settings path is still a link exactly when a link was made.
    EXPECT_EQ(fs::is_symlink(SettingsFile()), pipe != SettingsFile());
}

// Each case is named by its id so test names are readable.
INSTANTIATE_TEST_SUITE_P(Table, ConfigThatIsNoFile,
                         ::testing::Values(ThingCase{"Pipe", Thing::Pipe}, ThingCase{"LinkToAPipe", Thing::LinkToAPipe},
                                           ThingCase{"LinkToADevice", Thing::LinkToADevice}),
                         [](const auto& info) { return std::string(info.param.id); });

// A settings file is read up to 1 MiB; a larger one is a load error, and it is kept.
TEST_F(SettingsFixture, AFileOverOneMebibyteIsALoadErrorAndStaysAsItIs)
{
    const std::string settings = "[OUTPUT]\nOutputFormat=1\n";
    // Builds a file of exactly size bytes: the settings, a comment line of semicolons, and a
    // newline. For 1 << 20 that is 1048576 bytes in all.
    const auto padded = [&](std::size_t size) { return settings + std::string(size - settings.size() - 1, ';') + "\n"; };
    WriteSettingsFile(padded(1 << 20));
    SettingsStore store;
    store.Start();
    EXPECT_TRUE(messages_.empty());
    // A file of exactly 1 MiB still loads, with OutputFormat 1 taken from it.
    EXPECT_EQ(store.Settings().OutputFormat, 1) << "1 MiB is still read";

    WriteSettingsFile(padded((1 << 20) + 1));
    // The record is set back to the defaults so that the failed load can be seen to leave it
    // untouched.
    store.Settings() = Defaults();
    EXPECT_FALSE(store.LoadSettings());
    EXPECT_FALSE(store.SaveSettings());
    const std::vector<Message> expected = {{"An Error Occurred while loading settings!", MessageKind::Error},
                                           {"An error occurred while saving settings!", MessageKind::Error}};
    EXPECT_EQ(messages_, expected);
    EXPECT_EQ(store.Settings(), Defaults());
    // The oversized file is not rewritten or truncated.
    EXPECT_EQ(ReadBytes(SettingsFile()), padded((1 << 20) + 1));
}

// A DesDir containing a newline cannot be written as one line, so the stored DesDir line is kept;
// the other keys are still saved, and the save succeeds.
TEST_F(SettingsFixture, ADesDirWithALineBreakLeavesTheStoredOne)
{
    WriteSettingsFile("[OUTPUT]\nDesDir=/srv/out/\n");
    SettingsStore store;
    store.Start();
    store.Settings().DesDir = "/srv/two\nlines/";
    store.Settings().LameBits = 13;
    ASSERT_TRUE(store.SaveSettings());
    const std::string text = ReadBytes(SettingsFile());
    EXPECT_NE(text.find("DesDir=/srv/out/\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LameBits=13\n"), std::string::npos) << text;
}

// One row of the default output folder rules: the optional user-dirs.dirs text, the folders made
// under home, and the expected result.
struct FolderCase {
    const char* what;
    const char* userDirs;                // user-dirs.dirs, nullptr for none
    std::vector<const char*> folders;    // made under home
    std::string expected;                // relative to home, or absolute when starting with "/"
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.what; }

class DefaultOutput : public SettingsFixture, public ::testing::WithParamInterface<FolderCase> {};

// Checked both through DefaultOutputFolder and through the DesDir of a freshly constructed store.
TEST_P(DefaultOutput, IsMusicElseDesktopElseHomeMusic)
{
    const FolderCase& c = GetParam();
    // user-dirs.dirs is looked up in the configuration folder, so that folder must exist before
    // the file is written.
    fs::create_directories(Config());
    if (c.userDirs)
        WriteBytes(Config() + "/user-dirs.dirs", c.userDirs);
    for (const char* folder : c.folders)
        fs::create_directories(Home() + "/" + folder);
    // From the table: a music folder named in user-dirs.dirs wins when it exists. When it is
    // missing, the desktop is used even though a Music folder exists. A music entry of "$HOME/"
    // counts as disabled. A trailing slash is kept, not doubled.
    EXPECT_EQ(DefaultOutputFolder(), Home() + "/" + c.expected);
    EXPECT_EQ(SettingsStore().Settings().DesDir, Home() + "/" + c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, DefaultOutput, ::testing::Values(
    FolderCase{"nothing there",            nullptr, {}, "Music/"},
    FolderCase{"Music exists",             nullptr, {"Music", "Desktop"}, "Music/"},
    FolderCase{"only Desktop exists",      nullptr, {"Desktop"}, "Desktop/"},
    FolderCase{"user-dirs music",          "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", {"Tunes", "Music"}, "Tunes/"},
    FolderCase{"user-dirs music missing",  "XDG_MUSIC_DIR=\"$HOME/Tunes\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", {"Bureau", "Music"}, "Bureau/"},
    FolderCase{"user-dirs music disabled", "XDG_MUSIC_DIR=\"$HOME/\"\n", {"Desktop"}, "Desktop/"},
    FolderCase{"trailing slash kept once", "XDG_MUSIC_DIR=\"$HOME/Tunes/\"\n", {"Tunes"}, "Tunes/"}
));
// clang-format on

TEST_F(SettingsFixture, SettingsFolderFollowsXdgConfigHome)
{
    // XDG_CONFIG_HOME values with the settings folder each must give.
    const struct {
        const char* xdg; // nullptr: unset
        std::string expected;
    } cases[] = {
        {"/srv/cfg", "/srv/cfg/Orlenza"},
        {"/srv/cfg//", "/srv/cfg/Orlenza"},
        {"/", "/Orlenza"},
        {nullptr, Home() + "/.config/Orlenza"},
        {"", Home() + "/.config/Orlenza"},
        {"relative/cfg", Home() + "/.config/Orlenza"},
    };
    // The variable is changed in each case, and GetSettingsFolder must follow it on each call.
    for (const auto& c : cases) {
        if (c.xdg)
            ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        // Repeated trailing slashes collapse, and "/" yields a folder at the root. An unset, empty
        // or relative value falls back to home plus ".config".
        EXPECT_EQ(GetSettingsFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

} // namespace
