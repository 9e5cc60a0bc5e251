// --full-band and --full-precision against independent tools: with them the output is
// what SoX makes of the same rate change without the filters, or what a plain MP3
// decoder makes of the source; without them it is the usual filtered, 10-bit work.
#include "CliHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

// The most two 16-bit files differ by in one sample; -1 when their shapes differ.
int LargestDifference(const SoundFile& a, const SoundFile& b)
{
    if (a.Rate != b.Rate || a.Channels != b.Channels || a.Samples.size() != b.Samples.size())
        return -1;
    int largest = 0;
    for (std::size_t i = 0; i < a.Samples.size(); ++i)
        largest = std::max(largest, std::abs((a.Samples[i] >> 16) - (b.Samples[i] >> 16)));
    return largest;
}

struct ProcessingCase {
    const char* id;
    bool mp3Source;
    std::vector<std::string> options;
    const char* soxEffects; // for a WAV source: what the SoX tool is given
};

void PrintTo(const ProcessingCase& c, std::ostream* os) { *os << c.id; }

class CliProcessing : public CliHarness, public ::testing::WithParamInterface<ProcessingCase> {};
class CliSwitches : public CliHarness {};

TEST_P(CliProcessing, MatchesTheIndependentToolWithinOneLsb)
{
    const ProcessingCase& c = GetParam();
    std::string src;
    SoundFile reference;
    if (c.mp3Source) {
        // Quiet, where the cut to 10 bits costs most.
        src = dir / "in.mp3";
        WriteMp3(src, 44100, 2, 44100, Signal::Sweep, "-b 192 --scale 0.05");
        reference = DecodeMp3WithTool(src);
    } else {
        src = Wav("in.wav", 44100, 2, 0.75);
        const std::string made = dir / "sox.wav";
        ASSERT_EQ(testaudio::Run("sox -D " + Quote(src) + " -b 16 " + Quote(made) + " " + c.soxEffects + " 2>&1"), 0);
        reference = ReadSoundFile(made);
    }
    std::vector<std::string> arguments = {"-q", "-f", "wav", "-o", dir / "out"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(src);
    const ProcessResult r = Run(arguments);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;

    EXPECT_LE(LargestDifference(ReadSoundFile(dir / "out/in.wav"), reference), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliProcessing,
    ::testing::Values(ProcessingCase{"FilteredAsUsual", false, {"-r", "22050"}, "rate 22050 lowpass 7000 highpass 100"},
                      ProcessingCase{"FullBandOnlyChangesTheRate", false, {"-r", "22050", "--full-band"}, "rate 22050"},
                      ProcessingCase{"FullBandAtTheSameRateIsTheSource", false, {"--full-band"}, ""},
                      ProcessingCase{"FullBandAndPrecisionAreThePlainDecode", true,
                                     {"--full-band", "--full-precision"}, nullptr}),
    [](const auto& info) { return std::string(info.param.id); });

// Without --full-precision an MP3 source keeps its top 10 bits, the usual work: with no
// filter after the cut, every 16-bit sample is a multiple of 64.
TEST_F(CliSwitches, AnMp3SourceIsCutToTenBitsUnlessFullPrecision)
{
    const std::string src = dir / "in.mp3";
    WriteMp3(src, 44100, 1, 22050, Signal::Sweep, "-b 128 --scale 0.05");
    ASSERT_EQ(Run({"-q", "-f", "wav", "--full-band", "-o", dir / "cut", src}).ExitCode, 0);
    ASSERT_EQ(Run({"-q", "-f", "wav", "--full-band", "--full-precision", "-o", dir / "whole", src}).ExitCode, 0);
    const auto offTheGrid = [](const SoundFile& sound) {
        return std::count_if(sound.Samples.begin(), sound.Samples.end(), [](std::int32_t s) { return (s >> 16) % 64 != 0; });
    };
    EXPECT_EQ(offTheGrid(ReadSoundFile(dir / "cut/in.wav")), 0);
    EXPECT_GT(offTheGrid(ReadSoundFile(dir / "whole/in.wav")), 10000);
}

// Saved, the two switches go into Config.ini's own section and apply to the next run;
// --no-... turns a saved one off for one run.
TEST_F(CliSwitches, SavedSwitchesApplyUntilTurnedOff)
{
    const ProcessResult save = Run({"--save", "--full-band", "--full-precision"});
    ASSERT_EQ(save.ExitCode, 0) << save.Err;
    const std::string text = ReadBytes(dir / "config/Orlenza/Config.ini");
    EXPECT_NE(text.find("[Orlenza]\nFullBand=1\nFullPrecision=1\n"), std::string::npos) << text;

    const ProcessResult shown = Run({"--show-settings", "--no-full-band"});
    EXPECT_NE(shown.Out.find("Full band:         no"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("Full precision:    yes"), std::string::npos) << shown.Out;
    EXPECT_EQ(ReadBytes(dir / "config/Orlenza/Config.ini"), text) << "not saved without --save";

    const ProcessResult both = Run({"--full-band", "--no-full-band", "--show-settings"});
    EXPECT_EQ(both.ExitCode, 2) << both.Err;
}

} // namespace
