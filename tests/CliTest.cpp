/*
 * Runs the command-line converter as a separate process per case through the CliHarness fixture,
 * and checks its exit codes, the exact text it writes to standard output and error, the files it
 * makes and the settings file under dir/config/Orlenza. Single behaviours are TEST_F cases. Option
 * tables, hand-written config values, tag settings at one and two workers, and stop signals are
 * value-parameterized suites; each has a PrintTo or name generator so a failing case is reported
 * by its label. Outputs are read back through harness helpers such as ProbeWithTool, ReadSoundFile
 * and TagLibFields, not through the converter's own messages.
 */
#include "CliHarness.h"
#include "TagChecks.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <sndfile.h>
#include <unistd.h>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

// Each test runs the converter as a user would, with its own home and config folders.
class Cli : public CliHarness {};

// Four inputs: a WAV, an MP3 encoded from a 22050 Hz mono WAV, a text file and an empty .wav. The
// two unusable files each get their own skip message, the two audio files convert, and a single
// skip is enough to make the exit code 1.
TEST_F(Cli, MixedBatchSkipsTheUnusableFileAndConvertsTheOthers)
{
    // Wav returns the path of the file it wrote, so it can be passed straight on as a source
    // argument.
    const std::string a = Wav("in/a.wav");
    const std::string b = dir / "in/b.mp3";
    EncodeMp3WithTool(Wav("in/b-source.wav", 22050, 1), b, "-b 64");
    WriteBytes(dir / "in/notes.txt", "not audio");
    // An empty file with a .wav extension is reported as "not a WAV file", which is a different
    // message from the one for an unknown extension.
    WriteBytes(dir / "in/empty.wav", "");

    // No format is given, so the default MP3 is made, and both outputs land in out: a.mp3 and
    // b.mp3. b.mp3 keeps its source's name and only the folder differs.
    const ProcessResult r = Run({"-o", dir / "out", a, b, dir / "in/notes.txt", dir / "in/empty.wav"});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("skipping " + (dir / "in/notes.txt") + ": not an audio file Orlenza reads"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("skipping " + (dir / "in/empty.wav") + ": not a WAV file\n"), std::string::npos) << r.Err;
    // There must be exactly two OK lines, one per converted file; the skipped files add none.
    EXPECT_EQ(Count(r.Out, "Converting status: OK."), 2u) << r.Out;
    EXPECT_NE(r.Out.find("Destination: " + (dir / "out/a.mp3") + "."), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Finished converting, all done"), std::string::npos);
    // Standard output is captured here rather than shown on a terminal, so any carriage return
    // would mean a progress line was drawn. ProgressLineIsDrawnOnATerminalOnly checks the terminal
    // case.
    EXPECT_EQ(r.Out.find('\r'), std::string::npos) << "no progress line in a pipe";
    EXPECT_TRUE(fs::exists(dir / "out/a.mp3"));
    EXPECT_TRUE(fs::exists(dir / "out/b.mp3"));
}

// Without -R only files directly in tree convert (one.WAV and three.Flac); two.wav under sub does
// not. With -R all five formats are found, whatever the case of the extension. readme.txt is
// passed over, since both runs must exit 0.
TEST_F(Cli, FoldersAreSearchedAndRecursionIsOptIn)
{
    Wav("tree/one.WAV", 8000, 1, 0.2);
    Wav("tree/sub/two.wav", 8000, 1, 0.2);
    WriteBytes(dir / "tree/readme.txt", "x");
    // Every format Orlenza reads is found by its extension, in any case.
    const std::string source = Wav("source.wav", 8000, 1, 0.2);
    // sox, ffmpeg and oggenc make FLAC, AAC-in-M4A and Ogg copies of one source. ASSERT stops the
    // test when a tool fails, because every later check would be meaningless without these files.
    ASSERT_EQ(testaudio::Run("sox " + Quote(source) + " " + Quote(dir / "tree/three.Flac")), 0);
    ASSERT_EQ(testaudio::Run("ffmpeg -v error -i " + Quote(source) + " -c:a aac " + Quote(dir / "tree/sub/four.m4a")), 0);
    ASSERT_EQ(testaudio::Run("oggenc -Q -o " + Quote(dir / "tree/sub/five.OGG") + " " + Quote(source)), 0);

    // The output keeps the source's base name with a lower-case extension, so one.WAV becomes
    // flat/one.wav.
    ProcessResult flat = Run({"-q", "-f", "wav", "-o", dir / "flat", dir / "tree"});
    EXPECT_EQ(flat.ExitCode, 0) << flat.Err;
    EXPECT_TRUE(flat.Out.empty()) << "quiet prints nothing but errors";
    EXPECT_TRUE(fs::exists(dir / "flat/one.wav"));
    EXPECT_TRUE(fs::exists(dir / "flat/three.wav"));
    EXPECT_FALSE(fs::exists(dir / "flat/two.wav"));

    // -R also walks sub, but every output lands flat in deep, so two and four sit beside one.
    ProcessResult deep = Run({"-q", "-R", "-f", "wav", "-o", dir / "deep", dir / "tree"});
    EXPECT_EQ(deep.ExitCode, 0) << deep.Err;
    for (const char* name : {"one", "two", "three", "four", "five"})
        EXPECT_TRUE(fs::exists(dir / ("deep/" + std::string(name) + ".wav"))) << name;
}

// A file name may hold any byte but "/" and NUL, UTF-8 or not, and the name must reach
// the converter as it is. Printed raw, control characters would move the cursor, clear
// the screen or fake a line of the log: they and stray bytes are escaped, and letters of
// any script stay.
TEST_F(Cli, ControlCharactersInFileNamesAreEscaped)
{
    const std::string name = "fake\r\nConverting status: OK.\x1b[2J\xc2\x9b\x9b \xc3\xbcn\xc3\xaf";
    const std::string src = Wav(name + ".wav", 8000, 1, 0.2);
    const ProcessResult r = Run({"-f", "wav", "-o", dir / "out", src});
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    // The expected display form of the name: \r and \n become \\r and \\n, every other control or
    // stray byte becomes \\x and two upper-case hex digits, byte by byte, and the UTF-8 letters at
    // the end stay as they are.
    const std::string shown = "fake\\r\\nConverting status: OK.\\x1B[2J\\xC2\\x9B\\x9B \xc3\xbcn\xc3\xaf";
    // The log prints "Source:" followed by two spaces and ends each path with a period. The
    // escaped form is expected for both the source and the destination.
    EXPECT_NE(r.Out.find("Source:  " + (dir / shown) + ".wav.\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Destination: " + (dir / "out/" + shown) + ".wav.\n"), std::string::npos) << r.Out;
    // The line break inside the name would otherwise start a line that reads "Converting status:
    // OK." by itself. Once it is escaped, only the real status line matches.
    EXPECT_EQ(Count(r.Out, "\nConverting status: OK.\n"), 1u) << "one real status line";
    // No raw control byte may reach either stream, not just the two log lines checked above.
    for (const char raw : {'\r', '\x1b', '\x9b'})
        EXPECT_EQ((r.Out + r.Err).find(raw), std::string::npos) << static_cast<int>(raw);
    // The file on disk keeps the raw bytes of its name; escaping applies only to what is printed.
    EXPECT_TRUE(fs::exists(dir / ("out/" + name + ".wav")));
}

// Names are bytes: a file and an output folder whose names are no UTF-8 are found and
// made under those very bytes, given whole or relative to a current folder that is no
// UTF-8 either.
TEST_F(Cli, NonUtf8NamesAreFoundAndMadeAsTheirBytes)
{
    // The folder and both output folders have names that are not valid UTF-8, and the source sits
    // inside that folder, so its folder and its file name both are.
    const std::string folder = dir / "in\xff";
    const std::string src = Wav("in\xff/song\xe9\x80.wav", 8000, 1, 0.2);

    // The first run uses absolute paths; the output must appear under exactly the bytes given to
    // -o.
    const ProcessResult whole = Run({"-q", "-f", "wav", "-o", dir / "out\xe8", src});
    ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
    EXPECT_TRUE(fs::exists(dir / "out\xe8/song\xe9\x80.wav"));

    // sh -c 'cd "$0" && exec "$@"' folder program arguments...
    const ProcessResult relative =
        RunProcess("/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", folder, Program(), "-q", "-f", "wav", "-o", "sub\xfe",
                               "song\xe9\x80.wav"},
                   Environment());
    // The second run starts inside the non-UTF-8 folder with relative paths. Success means the
    // source was resolved against that current folder, and the output lands in sub below it.
    ASSERT_EQ(relative.ExitCode, 0) << relative.Err;
    EXPECT_TRUE(fs::exists(folder + "/sub\xfe/song\xe9\x80.wav"));
    // Any name that went through a lossy text decoding would contain the replacement character's
    // bytes, so no path in the tree may contain them.
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().string().find("\xef\xbf\xbd"), std::string::npos) << "no U+FFFD in " << entry.path();
}

// A subfolder that cannot be read is reported and fails the run; the rest converts.
TEST_F(Cli, AnUnreadableSubfolderIsReported)
{
    // locked gets no permissions at all, so it cannot be listed. A root process ignores these
    // permissions, which is why the run goes through RunUnprivileged.
    Wav("tree/one.wav", 8000, 1, 0.2);
    Wav("tree/locked/two.wav", 8000, 1, 0.2);
    fs::permissions(dir / "tree/locked", fs::perms::none);
    const ProcessResult r = RunUnprivileged({"-q", "-R", "-f", "wav", "-o", dir / "out", dir / "tree"});
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    // Standard error must be exactly two lines: the folder's error and the summary. The unreadable
    // folder counts as one skipped input, and the summary names the output folder with a trailing
    // slash.
    EXPECT_EQ(r.Err, "orlenza-convert: " + (dir / "tree/locked") + ": Permission denied\n"
                     "orlenza-convert: 1 converted, 1 skipped; output folder: " + (dir / "out/") + "\n");
    EXPECT_TRUE(fs::exists(dir / "out/one.wav"));
}

// One row of the option table: the options given, the rate and channels of the source WAV, the
// expected output name and what that output must hold. A zero subformat or kbps means that
// property is not checked.
struct OptionCase {
    const char* what;
    std::vector<std::string> options;
    int sourceRate;
    int sourceChannels;
    const char* output;
    const char* codec; // as ffprobe names it
    int rate;
    int channels;
    int subformat; // SF_FORMAT_PCM_* for WAV and FLAC output
    int kbps;      // for constant-bit-rate MP3 output
};

// Lets gtest print a failing row by its label instead of dumping the struct's bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.what; }

class CliOptions : public Cli, public ::testing::WithParamInterface<OptionCase> {};

// Each row makes a source WAV at the row's rate and channels, converts it into out with the row's
// options, then probes the output. The codec and channel count are checked for every row; the rest
// depends on the codec.
TEST_P(CliOptions, ProduceTheRequestedFile)
{
    const OptionCase& c = GetParam();
    const std::string src = Wav("src.wav", c.sourceRate, c.sourceChannels);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", dir / "out", src});
    const ProcessResult r = Run(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;

    const std::string out = dir / (std::string("out/") + c.output);
    auto probe = ProbeWithTool(out);
    EXPECT_EQ(probe["codec_name"], c.codec);
    EXPECT_EQ(probe["channels"], std::to_string(c.channels));
    // MP3 rate and bit rate come from the probe, and the bit rate is checked only for
    // constant-bit-rate rows. Every other codec is read back with libsndfile.
    if (std::string(c.codec) == "mp3") {
        EXPECT_EQ(probe["sample_rate"], std::to_string(c.rate));
        if (c.kbps != 0) {
            // The probe gives bit_rate in bit/s, so a 128 kbit/s row expects "128000".
            EXPECT_EQ(probe["bit_rate"], std::to_string(c.kbps * 1000));
        }
    } else {
        // libsndfile reads Opus at the rate it was written at; ffprobe says 48000 for all.
        const SoundFile sound = ReadSoundFile(out);
        EXPECT_EQ(sound.Rate, c.rate);
        EXPECT_EQ(sound.Channels, c.channels);
        if (c.subformat != 0) {
            // SF_FORMAT_SUBMASK keeps only the sample encoding, such as SF_FORMAT_PCM_16, and
            // drops the container part of the format.
            EXPECT_EQ(sound.Format & SF_FORMAT_SUBMASK, c.subformat);
        }
    }
}

// Rows worth noting: the empty-options row checks the defaults (MP3, 128 kbit/s, 44100 Hz,
// stereo); a 48000 Hz source with --bitrate 320 and no -r comes out at 44100; a 96000 Hz FLAC
// source comes down to 48000; automatic Opus from 22050 gives 24000; automatic Ogg keeps 11025.
INSTANTIATE_TEST_SUITE_P(Table, CliOptions, ::testing::Values(
    OptionCase{"defaults: mp3 128k automatic", {}, 44100, 2, "src.mp3", "mp3", 44100, 2, 0, 128},
    OptionCase{"short options, wav 8-bit mono", {"-f", "wav", "--bits", "8", "-r", "22050", "-c", "mono"},
               44100, 2, "src.wav", "pcm_u8", 22050, 1, SF_FORMAT_PCM_U8, 0},
    OptionCase{"automatic rate, forced stereo", {"--format", "WAV", "--bits", "16", "--rate", "auto", "--channels", "stereo"},
               8000, 1, "src.wav", "pcm_s16le", 8000, 2, SF_FORMAT_PCM_16, 0},
    OptionCase{"mp3 64k at 16000 mono", {"-f", "mp3", "-b", "64", "-r", "16000", "-c", "mono"},
               44100, 2, "src.mp3", "mp3", 16000, 1, 0, 64},
    OptionCase{"mp3 320k from 48000", {"--bitrate", "320", "--channels", "auto"},
               48000, 2, "src.mp3", "mp3", 44100, 2, 0, 320},
    OptionCase{"mp3 by quality at 48000", {"--vbr", "3", "-r", "48000"}, 44100, 2, "src.mp3", "mp3", 48000, 2, 0, 0},
    OptionCase{"wav at 48000", {"-f", "wav", "-r", "48000"}, 22050, 1, "src.wav", "pcm_s16le", 48000, 1,
               SF_FORMAT_PCM_16, 0},
    OptionCase{"flac 24-bit level 8 mono, 48000 kept", {"-f", "flac", "--bits", "24", "--flac-level", "8", "-c", "mono"},
               48000, 2, "src.flac", "flac", 48000, 1, SF_FORMAT_PCM_24, 0},
    OptionCase{"flac from 96000 at most 48000", {"-f", "FLAC"}, 96000, 1, "src.flac", "flac", 48000, 1,
               SF_FORMAT_PCM_16, 0},
    OptionCase{"opus 32k at 16000", {"-f", "opus", "-b", "32", "-r", "16000"}, 44100, 2, "src.opus", "opus", 16000, 2, 0, 0},
    OptionCase{"opus automatic from 22050 mono", {"-f", "opus", "-c", "mono"}, 22050, 2, "src.opus", "opus", 24000, 1, 0, 0},
    OptionCase{"ogg automatic from 11025", {"-f", "ogg", "-b", "96"}, 11025, 2, "src.ogg", "vorbis", 11025, 2, 0, 0},
    OptionCase{"vorbis at 32000 mono", {"-f", "vorbis", "-r", "32000", "-c", "mono"}, 44100, 2, "src.ogg", "vorbis",
               32000, 1, 0, 0}));

// Each argument list is wrong on its own: a bad value, an unknown option, no arguments, or a value
// the chosen format does not take, such as 24-bit WAV, 8-bit FLAC, Opus at 300 or 5 kbit/s, or
// Opus at 44100 Hz. --vbr conflicts with both --no-vbr and -b. Every list must exit 2, convert
// nothing and save nothing.
TEST_F(Cli, UsageErrorsExitWithTwoAndTheUsage)
{
    const std::string src = Wav("u.wav", 8000, 1, 0.1);
    const std::vector<std::vector<std::string>> bad = {
        {"-b", "100", src}, {"-r", "44000", src}, {"-f", "aac", src}, {"-c", "quad", src},
        {"--bits", "12", src}, {"--no-such-option", src}, {}, {"-j", "0", src}, {"--encoder-threads", "9", src},
        // What the format of this run takes.
        {"-f", "wav", "--bits", "24", src}, {"-f", "flac", "--bits", "8", src}, {"-f", "opus", "-b", "300", src},
        {"-f", "opus", "-b", "5", src}, {"-f", "ogg", "-b", "48", src}, {"-f", "opus", "-r", "44100", src},
        {"--flac-level", "9", src}, {"--vbr", "10", src}, {"--vbr", "2", "--no-vbr", src}, {"--vbr", "2", "-b", "192", src},
        {"--save", "-o", dir / "two\nlines", src}}; // Config.ini cannot keep it
    for (const auto& args : bad) {
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.ExitCode, 2) << (args.empty() ? "(none)" : args[0]);
        // One line and a hint, not the whole help.
        EXPECT_TRUE(std::regex_match(r.Err, std::regex("orlenza-convert: [^\n]+\n"
                                                       "Try 'orlenza-convert --help' for more information\\.\n")))
            << r.Err;
        // home/Music is where a default MP3 would land, so its absence shows that nothing was
        // converted.
        EXPECT_FALSE(fs::exists(dir / "home/Music/u.mp3"));
    }
    // Even the --save case leaves no settings file, so the arguments are rejected before anything
    // is saved.
    EXPECT_FALSE(fs::exists(dir / "config/Orlenza/Config.ini")) << "nothing was saved";
    // --version exits 0 and writes a single line to standard output.
    const ProcessResult version = Run({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "orlenza-convert 7.6.1\n");
}

// The help teaches: the defaults, the settings file and --save, the processing every
// file gets, lists and the report (how a path that is no UTF-8 comes back), the exit codes
// and a few examples, on a terminal's width.
TEST_F(Cli, HelpTeachesTheDefaultsTheSettingsAndTheExitCodes)
{
    // Each string is an option or heading the help must contain. They are searched anywhere in the
    // output, so their order is not tested.
    const ProcessResult help = Run({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Out.starts_with("Usage: orlenza-convert [OPTION]... FILE|FOLDER...\n")) << help.Out;
    for (const char* text :
         {"-o, --output=DIR", "-f, --format=FORMAT", "-b, --bitrate=KBPS", "-r, --rate=HZ", "-c, --channels=MODE",
          "--bits=BITS", "--flac-level=N", "--vbr=N", "--no-vbr", "mp3, wav, flac, opus or ogg", "--full-band",
          "--full-precision", "--keep-going", "--no-keep-going", "--no-tags", "--id3v2.4", "--no-id3v2.4",
          "--keep-tree", "--skip-existing", "--save", "--show-settings", "--name=PATTERN", "--safe-names",
          "--next-to-source", "--no-next-to-source", "--update", "--no-update", "--keep-time", "--no-keep-time",
          "Output names:", ".orlenza-part",
          "Defaults:", "MP3 at 128 kbit/s", "(~/Music)", "~/.config/Orlenza/Config.ini", "--save writes",
          "100 Hz high-pass", "7 kHz low-pass", "top 10 bits", "Exit status:", "  0 ", "  1 ", "  2 ", "128+N",
          "Examples:", "--files-from=FILE", "-0, --null", "--report=FILE", "Lists of files:", "Report:",
          "\"source_base64\"", "base64 -d"})
        EXPECT_NE(help.Out.find(text), std::string::npos) << text;
    // The help must hold at least two examples, each indented two spaces behind a "$" prompt.
    EXPECT_GE(Count(help.Out, "  $ orlenza-convert "), 2u);
    // Each line of the help must fit in 80 columns.
    std::istringstream lines(help.Out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

// Where outputs go, their names and what an existing output does are settings: saved in
// the section of Orlenza's own, shown, and turned off again by their --no- forms.
TEST_F(Cli, PlacementAndNamingAreSettings)
{
    // A single --save run sets all four placement and naming settings and shows them in the same
    // call. The shown lines are checked first, then the matching keys; for example, --update is
    // stored as Existing=2.
    const ProcessResult save = Run({"--save", "--next-to-source", "--name", "{artist}/{title}", "--safe-names",
                                    "--update", "--keep-time", "--show-settings"});
    ASSERT_EQ(save.ExitCode, 0) << save.Err;
    for (const char* line : {"Outputs go:        next to their sources\n",
                             "Output names:      {artist}/{title} (safe for FAT, exFAT and NTFS)\n",
                             "Existing outputs:  replaced when older than the source\n",
                             "Output times:      the source's\n"})
        EXPECT_NE(save.Out.find(line), std::string::npos) << line << save.Out;
    const std::string text = ReadBytes(dir / "config/Orlenza/Config.ini");
    for (const char* key : {"Placement=1\n", "NamePattern={artist}/{title}\n", "SafeNames=1\n", "Existing=2\n",
                            "KeepTime=1\n"})
        EXPECT_NE(text.find(key), std::string::npos) << key << text;

    // Without --save, the --no- forms and an empty --name turn each setting back off for this run
    // only. With an empty pattern the shown name is {name}.
    const ProcessResult off = Run({"--no-next-to-source", "--no-safe-names", "--no-update", "--no-keep-time",
                                   "--name", "", "--show-settings"});
    ASSERT_EQ(off.ExitCode, 0) << off.Err;
    for (const char* line : {"Outputs go:        into the output folder\n", "Output names:      {name}\n",
                             "Existing outputs:  kept; the output is named \"name (2)\"\n",
                             "Output times:      when written\n"})
        EXPECT_NE(off.Out.find(line), std::string::npos) << line << off.Out;

    // Each pair contradicts itself: two ways of treating an existing output, two ways of placing
    // outputs, or both forms of one switch. Each run must exit 2 and say so.
    for (const auto& [one, other] : {std::pair{"--update", "--skip-existing"}, std::pair{"--keep-tree", "--next-to-source"},
                                     std::pair{"--keep-time", "--no-keep-time"}}) {
        const ProcessResult r = Run({one, other, "--show-settings"});
        EXPECT_EQ(r.ExitCode, 2) << one << " " << other;
        EXPECT_NE(r.Err.find("contradict each other"), std::string::npos) << r.Err;
    }
}

// --save stores an 8-bit, 11025 Hz, mono WAV setup together with an output folder. A later run
// given only a source must use all of it, and a run with overrides but no --save must leave
// Config.ini unchanged.
TEST_F(Cli, SavedSettingsApplyToTheNextRun)
{
    const std::string src = Wav("s.wav", 44100, 2, 0.3);
    const ProcessResult save = Run({"--save", "-f", "wav", "--bits", "8", "-r", "11025", "-c", "mono",
                                    "-o", dir / "saved", "--encoder-threads", "1", "--show-settings"});
    ASSERT_EQ(save.ExitCode, 0) << save.Err;
    EXPECT_NE(save.Out.find("WAV rate:          11025 Hz"), std::string::npos) << save.Out;
    EXPECT_NE(save.Out.find("Encoder threads:   1\n"), std::string::npos) << save.Out;

    const std::string text = ReadBytes(dir / "config/Orlenza/Config.ini");
    // EncoderThreads must be the first key under [Orlenza]. The other keys are searched anywhere;
    // for example, WAV is stored as OutputFormat=1 and 11025 Hz as Freq=2.
    EXPECT_NE(text.find("[Orlenza]\nEncoderThreads=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OutputFormat=1"), std::string::npos) << text;
    // DesDir stores the output folder with a trailing slash.
    EXPECT_NE(text.find("DesDir=" + (dir / "saved/")), std::string::npos) << text;
    EXPECT_NE(text.find("Freq=2"), std::string::npos) << text;

    // No options are given, so the format, rate, channels, bits and folder must all come from the
    // saved file.
    const ProcessResult again = Run({src});
    ASSERT_EQ(again.ExitCode, 0) << again.Err;
    const SoundFile out = ReadSoundFile(dir / "saved/s.wav");
    EXPECT_EQ(out.Rate, 11025);
    EXPECT_EQ(out.Channels, 1);
    EXPECT_EQ(out.Format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_U8);

    // Overrides without --save leave the file alone.
    const ProcessResult once = Run({"-f", "mp3", "-o", dir / "once", src});
    ASSERT_EQ(once.ExitCode, 0);
    // The whole file is compared, so even the same keys rewritten in another order would fail.
    EXPECT_EQ(ReadBytes(dir / "config/Orlenza/Config.ini"), text);
}

// Only --save writes Config.ini: a query or a conversion leaves no file and no folder.
TEST_F(Cli, ShowSettingsAndConversionsWriteNoSettings)
{
    // --show-settings shows the MP3 default and the path where the settings file would be, even
    // though the file does not exist.
    const ProcessResult show = Run({"--show-settings"});
    ASSERT_EQ(show.ExitCode, 0) << show.Err;
    EXPECT_NE(show.Out.find("Output format:     MP3"), std::string::npos) << show.Out;
    EXPECT_NE(show.Out.find("Settings file:     " + (dir / "config/Orlenza/Config.ini")), std::string::npos) << show.Out;
    const ProcessResult run = Run({"-q", "-f", "wav", "-o", dir / "out", Wav("w.wav", 8000, 1, 0.1)});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // dir/config must stay absent, so neither command created the folder either.
    EXPECT_FALSE(fs::exists(dir / "config")) << "nothing was made";
}

// Tags are carried by default; --id3v2.4 and --no-tags reach every file, in the file
// workers too, and --save keeps them for the next run.
class CliTags : public Cli, public ::testing::WithParamInterface<const char*> {};

// Two tagged MP3s, one per worker when -j is 2, are converted into a fresh folder for each
// setting, so every setting is checked on both files.
TEST_P(CliTags, SettingsReachEveryFile)
{
    std::filesystem::create_directories(dir / "in");
    for (const char* name : {"a", "b"})
        MakeTaggedMp3(dir / ("in/" + std::string(name) + ".mp3"), {{"title", name}, {"artist", "Ärtist"}}, "", 4, 0.3);
    const auto convert = [&](const std::string& folder, std::vector<std::string> options) {
        // The given options come first, followed by the worker count, the output folder and the
        // whole input folder.
        options.insert(options.end(), {"-j", GetParam(), "-o", dir / folder, dir / "in"});
        const ProcessResult r = Run(options);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
    };
    // Returns the ID3v2 major version of each output; the no-tags runs expect 0 for both.
    const auto versions = [&](const std::string& folder) {
        return std::vector<int>{Id3v2Version(dir / (folder + "/a.mp3")), Id3v2Version(dir / (folder + "/b.mp3"))};
    };

    convert("default", {});
    // By default tags are carried as ID3v2.3, with the non-ASCII artist intact.
    EXPECT_EQ(versions("default"), (std::vector<int>{3, 3}));
    EXPECT_EQ(TagLibFields(dir / "default/b.mp3"), (TagTexts{{"title", "b"}, {"artist", "Ärtist"}}));
    convert("v4", {"--id3v2.4"});
    EXPECT_EQ(versions("v4"), (std::vector<int>{4, 4}));
    EXPECT_EQ(TagLibFields(dir / "v4/a.mp3"), (TagTexts{{"title", "a"}, {"artist", "Ärtist"}}));
    convert("none", {"--no-tags"});
    EXPECT_EQ(versions("none"), (std::vector<int>{0, 0}));
    // An output without tags must not begin with an ID3 header at all.
    EXPECT_FALSE(ReadBytes(dir / "none/a.mp3").starts_with("ID3"));

    // Saving --no-tags and --id3v2.4 together stores both. The saved file then drives a run with
    // no options, and --tags on the command line turns tags back on for one run while the saved
    // 2.4 still applies.
    const ProcessResult save = Run({"--save", "--no-tags", "--id3v2.4", "--show-settings"});
    ASSERT_EQ(save.ExitCode, 0) << save.Err;
    EXPECT_NE(save.Out.find("Tags:              left out\n"), std::string::npos) << save.Out;
    // Both keys must follow the section header directly, in this order.
    EXPECT_NE(ReadBytes(dir / "config/Orlenza/Config.ini").find("[Orlenza]\nTags=0\nId3v24=1\n"), std::string::npos);
    convert("saved", {});
    EXPECT_EQ(versions("saved"), (std::vector<int>{0, 0}));
    convert("again", {"--tags"});
    EXPECT_EQ(versions("again"), (std::vector<int>{4, 4}));
    // With --tags and --no-id3v2.4 for one run, tags are shown as carried as ID3v2.3.
    const ProcessResult show = Run({"--tags", "--no-id3v2.4", "--show-settings"});
    EXPECT_NE(show.Out.find("Tags:              carried over (ID3v2.3 in MP3 and WAV)\n"), std::string::npos) << show.Out;
}

INSTANTIATE_TEST_SUITE_P(Jobs, CliTags, ::testing::Values("1", "2"),
                         [](const auto& info) { return std::string("Jobs") + info.param; });

// Values in Config.ini that no dialog writes: an unknown output format is MP3, as without
// the key, said once; --show-settings shows what a conversion does with each.
struct StoredCase {
    // Used as the gtest case name by the name generator, so it must contain no spaces.
    const char* Name;
    // Appended after an [OUTPUT] section that already sets DesDir, so it can add keys to that
    // section or open new ones.
    std::string Ini;
    std::vector<std::string> Shown; // lines of --show-settings
    std::string Said;               // on stderr, once; empty for nothing
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.Name; }

class CliStoredValues : public Cli, public ::testing::WithParamInterface<StoredCase> {};

// Config.ini is written by hand with the output folder under dir and the row's values.
// --show-settings must show the row's lines and print either nothing or the row's message on
// standard error, and a conversion with the same file must say that message exactly once and still
// convert.
TEST_P(CliStoredValues, AreShownAndUsedAsTheConversionTakesThem)
{
    const StoredCase& c = GetParam();
    fs::create_directories(dir / "config/Orlenza");
    WriteBytes(dir / "config/Orlenza/Config.ini", "[OUTPUT]\nDesDir=" + (dir / "out/") + "\n" + c.Ini);
    const std::string src = Wav("in.wav", 22050, 1, 0.2);

    const ProcessResult show = Run({"--show-settings"});
    EXPECT_EQ(show.ExitCode, 0) << show.Err;
    for (const std::string& line : c.Shown)
        EXPECT_NE(show.Out.find(line + "\n"), std::string::npos) << line << "\n" << show.Out;
    EXPECT_EQ(show.Err, c.Said.empty() ? "" : "orlenza-convert: " + c.Said + "\n");

    const ProcessResult r = Run({src});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // When nothing is to be said, standard error must hold exactly one line; otherwise the row's
    // message must occur exactly once.
    EXPECT_EQ(Count(r.Err, c.Said.empty() ? "\n" : c.Said), 1u) << r.Err;
    EXPECT_EQ(Count(r.Out, "Converting status: OK."), 1u) << r.Out;
}

// An OutputFormat other than 1 or 2, such as 3 or -1, becomes MP3 with a message. Channel values
// of -1 or the largest int become automatic for WAV and stereo for MP3, with no message.
INSTANTIATE_TEST_SUITE_P(
    Table, CliStoredValues,
    ::testing::Values(
        StoredCase{"UnknownFormat", "OutputFormat=3\n", {"Output format:     MP3"},
                   "Config.ini's OutputFormat=3 is neither 1 (WAV) nor 2 (MP3); MP3 is used"},
        StoredCase{"NegativeFormat", "OutputFormat=-1\n[MP3]\nLameChannel=-1\n",
                   {"Output format:     MP3", "MP3 channels:      stereo"},
                   "Config.ini's OutputFormat=-1 is neither 1 (WAV) nor 2 (MP3); MP3 is used"},
        StoredCase{"HugeWavChannels", "OutputFormat=1\n[WAV]\nChannel=2147483647\n",
                   {"Output format:     WAV", "WAV channels:      automatic"}, ""},
        StoredCase{"NegativeWavChannels", "OutputFormat=1\n[WAV]\nChannel=-1\n", {"WAV channels:      automatic"}, ""},
        StoredCase{"HugeMp3Channels", "[MP3]\nLameChannel=2147483647\n", {"MP3 channels:      stereo"}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// Ctrl-C, a closed terminal and a polite kill all stop the run as Cancel does: the
// current file is finished, shorter and valid, nothing else starts, and the exit status
// is 128 + the signal. (ParallelFilesTest.cpp has the same for files converted at once.)
class CliSignals : public Cli, public ::testing::WithParamInterface<int> {};

// A 120 s stereo file comes first and -j 1 runs one file at a time, which leaves time to signal in
// the middle of it. The second file must never be started.
TEST_P(CliSignals, FinishTheCurrentFileAndStartNoOther)
{
    const int signal = GetParam();
    const std::string first = Wav("long1.wav", 44100, 2, 120.0);
    const std::string second = Wav("long2.wav", 44100, 2, 1.0);
    Process process(Program(), {"-j", "1", "-o", dir / "out", first, second}, Environment());
    const std::string partial = dir / "out/long1.mp3";
    WaitUntil(
        [&] {
            std::error_code ignored;
            // With an error_code, file_size returns the largest uintmax_t on failure, which is
            // above 20000, so the !ignored check is what stops a file that does not exist yet from
            // counting.
            return fs::file_size(OutputInProgress(partial), ignored) > 20000 && !ignored;
        },
        std::chrono::seconds(20));
    process.SendSignal(signal);
    const ProcessResult r = process.Wait(30000);
    // Signal 0 means the process exited on its own rather than dying from the signal. SIGINT is 2,
    // for example, so that case expects exit code 130.
    EXPECT_EQ(r.Signal, 0) << "killed by the signal";
    EXPECT_EQ(r.ExitCode, 128 + signal) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("Converting status: ERROR."), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("was removed"), std::string::npos) << "a cancelled file stays";
    EXPECT_FALSE(fs::exists(dir / "out/long2.mp3"));
    // The cut-short output keeps its final name. It must decode to more than zero frames but fewer
    // than the full 120 × 44100 = 5292000.
    const SoundFile decoded = DecodeMp3WithTool(partial);
    EXPECT_GT(decoded.Frames, 0);
    EXPECT_LT(decoded.Frames, 120 * 44100);
}

// sigabbrev_np names each case by the signal's abbreviation without the SIG prefix, such as INT.
INSTANTIATE_TEST_SUITE_P(StopSignals, CliSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The file converts up to the change of rate; the warning is the only line on stderr and
// the run fails, since not all of the file was converted.
TEST_F(Cli, Mp3WhoseRateChangesPartwayWarnsAndFailsTheRun)
{
    // Two MP3s at different rates are joined byte for byte: 88200 frames at 44100 Hz make 2.00 s,
    // followed by 44100 frames at 22050 Hz. The WAV must hold exactly the first 88200 frames.
    WriteMp3(dir / "first.mp3", 44100, 2, 88200, Signal::Sweep, "-b 128");
    WriteMp3(dir / "second.mp3", 22050, 2, 44100, Signal::Sweep, "-b 64");
    const std::string joined = dir / "joined.mp3";
    WriteBytes(joined, ReadBytes(dir / "first.mp3") + ReadBytes(dir / "second.mp3"));

    const ProcessResult r = Run({"-f", "wav", "-o", dir / "out", joined});
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    // The remaining duration is matched by pattern rather than as an exact value, and the summary
    // must count the file as converted only in part.
    EXPECT_TRUE(std::regex_match(r.Err, std::regex(R"(Decoding stopped at 2\.00 s, where the stream changes to )"
                                                   R"(22050 Hz stereo; the remaining \d\.\d\d s were left out\.\n)"
                                                   R"(orlenza-convert: 1 converted \(1 only in part\); output folder: .*/out/\n)")))
        << r.Err;
    EXPECT_EQ(Count(r.Out, "Converting status: OK."), 1u) << r.Out;
    EXPECT_EQ(ReadSoundFile(dir / "out/joined.wav").Frames, 88200);
}

// Everyone may read and enter the folder but no one may write to it. The unprivileged run must
// fail with the system's reason for r.mp3 and leave the folder empty.
TEST_F(Cli, ReadOnlyOutputFolderIsAClearError)
{
    const std::string src = Wav("r.wav", 8000, 1, 0.2);
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                                        | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const ProcessResult r = RunUnprivileged({"-o", dir / "locked", src});
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("Error creating file " + (dir / "locked/r.mp3") + "\norlenza-convert: cannot create "
                         + (dir / "locked/r.mp3") + ": Permission denied\n"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("Converting status: ERROR."), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir / "locked"));

    // A file where a folder should be made.
    WriteBytes(dir / "plain", "");
    // -o then names a folder below a plain file. Creating it fails with "Not a directory", and the
    // error is given in two lines: the first message, then the system's reason.
    const ProcessResult folder = Run({"-o", dir / "plain/sub", src});
    EXPECT_EQ(folder.ExitCode, 1);
    EXPECT_NE(folder.Err.find("Fail to create folder " + (dir / "plain/sub") + " !\norlenza-convert: cannot create the folder "
                              + (dir / "plain/sub") + ": Not a directory\n"),
              std::string::npos)
        << folder.Err;
}

// Moved away from its encoder library, the program still converts WAV, and for MP3 says
// once which places it looked in and what the loader said of each.
TEST_F(Cli, AMovedProgramSaysWhereItLookedForTheEncoder)
{
    // The program is copied alone into moved, away from lame_enc.so. WAV needs no encoder and
    // converts; MP3 fails.
    fs::create_directories(dir / "moved");
    const std::string program = dir / "moved/orlenza-convert";
    fs::copy_file(Program(), program);
    const std::string src = Wav("m.wav", 8000, 1, 0.2);

    const ProcessResult wav = RunProcess(program, {"-q", "-f", "wav", "-o", dir / "out", src}, Environment());
    EXPECT_EQ(wav.ExitCode, 0) << wav.Err;

    const ProcessResult mp3 = RunProcess(program, {"-j", "1", "-f", "mp3", "-o", dir / "out", src, Wav("n.wav", 8000, 1, 0.2)},
                                         Environment());
    EXPECT_EQ(Misbehaviour(mp3), "") << mp3.Err;
    EXPECT_EQ(mp3.ExitCode, 1);
    // The two places tried are beside the program and ../lib/orlenza relative to it, left
    // unresolved. Each comes with the loader's reason, and both are joined by a semicolon on one
    // line.
    const std::string beside = dir / "moved/lame_enc.so";
    const std::string installed = dir / "moved/../lib/orlenza/lame_enc.so";
    EXPECT_NE(mp3.Err.find("Error loading lame_enc.so\norlenza-convert: cannot load lame_enc.so: " + beside
                           + ": cannot open shared object file: No such file or directory; " + installed
                           + ": cannot open shared object file: No such file or directory\n"),
              std::string::npos)
        << mp3.Err;
    EXPECT_EQ(Count(mp3.Err, "cannot load lame_enc.so"), 1u) << "once, though two files were queued";
    EXPECT_EQ(Count(mp3.Err, "Error loading lame_enc.so"), 1u);
    // No message may name a .dll library.
    EXPECT_EQ(Count(mp3.Err + mp3.Out, ".dll"), 0u);

    // Files converted at once each fail on their own, and the reason is still said once.
    const ProcessResult parallel = RunProcess(
        program, {"-j", "2", "-f", "mp3", "-o", dir / "out", src, Wav("p.wav", 8000, 1, 0.2)}, Environment());
    // With -j 2 both MP3 files fail, so the run still exits 1.
    EXPECT_EQ(parallel.ExitCode, 1);
    EXPECT_EQ(Count(parallel.Err, "cannot load lame_enc.so"), 1u) << parallel.Err;
}

// FFmpeg's libraries come with their module, loaded for the sources that need them: a
// program moved away from it still converts WAV and says why an M4A source cannot be read.
TEST_F(Cli, AMovedProgramSaysWhyFFmpegSourcesCannotBeRead)
{
    // The same lone copy, this time without orlenza_ffmpeg.so beside it. The WAV converts and the
    // M4A does not, so the exit code is 1, and the message names the module beside the program
    // first.
    fs::create_directories(dir / "moved");
    const std::string program = dir / "moved/orlenza-convert";
    fs::copy_file(Program(), program);
    const std::string src = Wav("m.wav", 8000, 1, 0.2);
    const std::string m4a = dir / "a.m4a";
    ASSERT_EQ(testaudio::Run("ffmpeg -v error -i " + Quote(src) + " -c:a aac " + Quote(m4a)), 0);

    const ProcessResult r = RunProcess(program, {"-j", "1", "-f", "wav", "-o", dir / "out", src, m4a}, Environment());
    EXPECT_EQ(Misbehaviour(r), "") << r.Err;
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(fs::exists(dir / "out/m.wav"));
    EXPECT_FALSE(fs::exists(dir / "out/a.wav"));
    EXPECT_NE(r.Err.find("FFmpeg's libraries cannot be loaded (" + (dir / "moved/orlenza_ffmpeg.so")
                         + ": cannot open shared object file: No such file or directory; "),
              std::string::npos)
        << r.Err;
}

// LD_PRELOAD loads a library, named by a build-time macro, under which libmpg123 handles cannot be
// created. The run must exit 1 with that single line, make no output folder, and still write a
// report whose only input is not-started with the same reason.
TEST_F(Cli, AnEngineThatCannotStartIsReportedWithExitCodeOne)
{
    const std::string src = Wav("e.wav", 8000, 1, 0.1);
    auto environment = Environment();
    environment["LD_PRELOAD"] = ORLENZA_NO_MPG123_HANDLES;
    // A sanitizer runtime wants to be the first library of the process; here it is not.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appends to any ASAN_OPTIONS already set instead of replacing them, so the other sanitizer
    // settings still apply.
    environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    const ProcessResult r = RunProcess(Program(), {"-o", dir / "out", "--report", dir / "report.jsonl", src}, environment);
    EXPECT_EQ(Misbehaviour(r), "") << r.Err;
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(r.Err, "orlenza-convert: the conversion engine cannot start: libmpg123 handles cannot be created\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
    // The report tells the input all the same, and how the run ended.
    const std::string report = ReadBytes(dir / "report.jsonl");
    // The report writes its keys in alphabetical order (reason, source, status), which is why this
    // exact substring can be matched.
    EXPECT_EQ(Count(report, "\"reason\":\"the conversion engine cannot start: libmpg123 handles cannot be created\""
                            ",\"source\":\"" + src + "\",\"status\":\"not-started\""),
              1u)
        << report;
    EXPECT_NE(report.find("\"exit_status\":1,"), std::string::npos) << report;
}

// A 120 s source gives the progress line time to be drawn at least once.
TEST_F(Cli, ProgressLineIsDrawnOnATerminalOnly)
{
    const std::string src = Wav("p.wav", 44100, 2, 120.0);
    // script(1) gives the converter a terminal for its stdout.
    const std::string command = "HOME=" + Quote(dir / "home") + " XDG_CONFIG_HOME=" + Quote(dir / "config") + " "
                                + Quote(Program()) + " -o " + Quote(dir / "out") + " " + Quote(src);
    // script runs the command under a pseudo-terminal and copies what it prints to its own
    // captured standard output. -e passes on the converter's exit code. HOME and XDG_CONFIG_HOME
    // are set inside the command, since no harness environment is passed here.
    const ProcessResult r = RunProcess("/usr/bin/script", {"-qec", command, "/dev/null"});
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    // The progress line begins with a carriage return and the erase-to-end-of-line sequence,
    // followed by the file count [1/1].
    EXPECT_NE(r.Out.find("\r\033[K[1/1] file"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Converting status: OK."), std::string::npos);
}

} // namespace
