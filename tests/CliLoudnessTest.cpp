/*
 * Runs the converter on three generated WAVs and checks loudness normalisation, ReplayGain tags
 * and clipping reports against an EBU R128 measuring tool and TagLib, each in one process and with
 * two workers. Further tests cover how the loudness settings are saved to Config.ini and shown,
 * and the exact usage error for values out of range. Each test works in the harness's dir, with
 * Sources writing the inputs under in/ before one run over that whole folder.
 */
#include "CliHarness.h"
#include "LoudnessChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

// libsndfile format code for 16-bit PCM WAV, the format of all three inputs.
constexpr int Pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Reads one tag property with TagLib, without reading audio properties. It returns an empty string
// when TagLib can't open the file or the key is absent, and joins several values with "; " as
// UTF-8.
std::string TagLibProperty(const std::string& path, const char* key)
{
    TagLib::FileRef ref(path.c_str(), false);
    if (ref.isNull())
        return {};
    const TagLib::PropertyMap properties = ref.file()->properties();
    return properties.contains(key) ? properties[key].toString("; ").to8Bit(true) : std::string();
}

class CliLoudness : public CliHarness, public ::testing::WithParamInterface<const char*> {
protected:
    // Three inputs of different rates and levels: speech at 22050 Hz mono with 0.05 as its last
    // argument, and music and a square that share 0.97.
    void Sources()
    {
        fs::create_directories(dir / "in");
        WriteSoundFile(dir / "in/speech.wav", Pcm16, 22050, 1, SpeechLike(22050, 1, 3.0, 0.05));
        WriteSoundFile(dir / "in/music.wav", Pcm16, 44100, 2, MusicLike(44100, 2, 3.0, 0.97));
        WriteSoundFile(dir / "in/square.wav", Pcm16, 44100, 2, Square(44100, 2, 2.0, 0.97));
    }
};

// The settings reach every file, in one process and in workers alike.
TEST_P(CliLoudness, NormalisesEveryFileAndTagsItsReplayGain)
{
    Sources();
    // GetParam gives the job count, "1" or "2"; the whole input folder is converted in one run.
    const ProcessResult r =
        Run({"-j", GetParam(), "-f", "wav", "--loudness", "-18", "--true-peak=-1.5", "--replaygain", "-o", dir / "out",
             dir / "in"});
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    // Each of the three files reports its measurement, its gain and its ReplayGain once.
    EXPECT_EQ(Count(r.Out, "Measured loudness "), 3u) << r.Out;
    EXPECT_EQ(Count(r.Out, "Gain applied: "), 3u) << r.Out;
    EXPECT_EQ(Count(r.Out, "ReplayGain: track gain "), 3u) << r.Out;
    EXPECT_EQ(r.Err.find("Clipping"), std::string::npos) << "lowered at the input, nothing clips: " << r.Err;
    for (const char* name : {"speech", "music", "square"}) {
        const std::string out = dir / ("out/" + std::string(name) + ".wav");
        const ToolLoudness measured = Ebur128WithTool(out);
        // Measured by the outside tool: integrated loudness within 0.5 LU of -18, and true peak at
        // most 0.2 dB above -1.5.
        EXPECT_NEAR(measured.Integrated, -18.0, 0.5) << name << "\n" << r.Out;
        EXPECT_LE(measured.TruePeak, -1.5 + 0.2) << name;
        const std::string gain = TagLibProperty(out, "REPLAYGAIN_TRACK_GAIN");
        ASSERT_FALSE(gain.empty()) << name;
        // The tag is the gain from what the file now measures to -18: a file measured at -18.3
        // LUFS carries +0.3 dB, within 0.1.
        EXPECT_NEAR(std::stod(gain), -18.0 - measured.Integrated, 0.1) << name << " " << gain;
    }
}

// The hot square clips in the filters: said once, counted in the summary, and the run
// still succeeds; the others, the music peaking as high, say nothing of the kind.
TEST_P(CliLoudness, ClippedFilesAreCountedInTheSummary)
{
    Sources();
    const ProcessResult r = Run({"-j", GetParam(), "-f", "wav", "-o", dir / "out", dir / "in"});
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    // Only the square reports clipping, once, on stderr.
    EXPECT_EQ(Count(r.Err, "Clipping: "), 1u) << r.Err;
    // The summary must match exactly, including the output folder with its trailing slash and the
    // newline.
    EXPECT_NE(r.Err.find("orlenza-convert: 3 converted (1 clipped); output folder: " + (dir / "out/") + "\n"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Out.find("Measured loudness"), std::string::npos) << "off by default";
}

INSTANTIATE_TEST_SUITE_P(Jobs, CliLoudness, ::testing::Values("1", "2"),
                         [](const auto& info) { return std::string("Jobs") + info.param; });

class CliLoudnessOptions : public CliHarness {};

TEST_F(CliLoudnessOptions, SaveKeepsThemAndShowSettingsSaysThem)
{
    // Both "--opt=value" and "--opt value" are accepted.
    const ProcessResult save = Run({"--save", "--loudness=-23", "--true-peak", "-2", "--replaygain", "--show-settings"});
    ASSERT_EQ(save.ExitCode, 0) << save.Err;
    EXPECT_NE(save.Out.find("Loudness:          -23 LUFS, true peak at most -2 dBTP\n"), std::string::npos) << save.Out;
    EXPECT_NE(save.Out.find("ReplayGain:        written into the tags\n"), std::string::npos) << save.Out;
    const std::string ini = ReadBytes(dir / "config/Orlenza/Config.ini");
    // The saved keys follow the section header in this order.
    EXPECT_NE(ini.find("[Orlenza]\nReplayGain=1\nLoudness=-23\nTruePeak=-2\n"), std::string::npos) << ini;

    const ProcessResult show = Run({"--show-settings"});
    EXPECT_NE(show.Out.find("Loudness:          -23 LUFS, true peak at most -2 dBTP\n"), std::string::npos) << show.Out;
    // Turning loudness off keeps the saved true peak of -2.
    const ProcessResult off = Run({"--save", "--loudness", "off", "--no-replaygain", "--show-settings"});
    ASSERT_EQ(off.ExitCode, 0) << off.Err;
    EXPECT_NE(off.Out.find("Loudness:          not normalised\n"), std::string::npos) << off.Out;
    EXPECT_NE(ReadBytes(dir / "config/Orlenza/Config.ini").find("ReplayGain=0\nLoudness=off\nTruePeak=-2\n"),
              std::string::npos);
}

struct BadValue {
    std::vector<std::string> Options;
    std::string Said;
};

class CliLoudnessRefuses : public CliHarness, public ::testing::WithParamInterface<BadValue> {};

TEST_P(CliLoudnessRefuses, ValuesOutOfRange)
{
    const std::string src = Wav("a.wav");
    std::vector<std::string> args = GetParam().Options;
    args.insert(args.end(), {"-o", dir / "out", src});
    const ProcessResult r = Run(args);
    // A refused value gives exit code 2, exactly these two lines on stderr, and no a.mp3, the name
    // MP3 output would take without -f.
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_EQ(r.Err, "orlenza-convert: " + GetParam().Said + "\nTry 'orlenza-convert --help' for more information.\n");
    EXPECT_FALSE(fs::exists(dir / "out/a.mp3"));
}

// Below -31, just above -5, not a number, above 0, a comma as the decimal sign, and both
// ReplayGain switches together.
INSTANTIATE_TEST_SUITE_P(
    Table, CliLoudnessRefuses,
    ::testing::Values(BadValue{{"--loudness", "-32"}, "loudness must be off or a number of LUFS from -31 to -5"},
                      BadValue{{"--loudness=-4.9"}, "loudness must be off or a number of LUFS from -31 to -5"},
                      BadValue{{"--loudness", "loud"}, "loudness must be off or a number of LUFS from -31 to -5"},
                      BadValue{{"--true-peak", "0.5"}, "true peak must be a number of dBTP from -9 to 0"},
                      BadValue{{"--true-peak=-1,5"}, "true peak must be a number of dBTP from -9 to 0"},
                      BadValue{{"--replaygain", "--no-replaygain"},
                               "--replaygain and --no-replaygain contradict each other"}));

} // namespace
