// Nothing is lost: sources are never modified, moved or deleted, and no file already in
// the output folder is overwritten; every output gets a name of its own.

#include "CliHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <vector>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

using Hashes = std::map<std::string, std::string>;

// Files of `after` that were not in `before`; fails for any file of `before` that is
// gone or changed.
std::set<std::string> Added(const Hashes& before, const Hashes& after)
{
    std::set<std::string> added;
    for (const auto& [name, hash] : after)
        if (!before.contains(name))
            added.insert(name);
    for (const auto& [name, hash] : before) {
        const auto now = after.find(name);
        if (now == after.end())
            ADD_FAILURE() << name << " is gone";
        else
            EXPECT_EQ(now->second, hash) << name << " was changed";
    }
    return added;
}

class NothingLost : public CliHarness {
protected:
    std::string Mp3(const std::string& name, int rate, int channels, double seconds) const
    {
        const std::string path = dir / name;
        fs::create_directories(fs::path(path).parent_path());
        // 128 kbit/s keeps every rate and channel count used here as it is.
        WriteMp3(path, rate, channels, static_cast<std::int64_t>(rate * seconds), Signal::Sweep, "-b 128");
        return path;
    }
    // Runs the converter and expects every file to convert.
    void Convert(const std::vector<std::string>& arguments) const
    {
        const ProcessResult r = Run(arguments);
        ASSERT_EQ(Misbehaviour(r), "") << r.Err;
        ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    }
    static std::string RateAndChannels(const std::string& mp3)
    {
        auto probe = ProbeWithTool(mp3);
        return probe["sample_rate"] + " Hz, " + probe["channels"] + " channels";
    }
};

// A source that already has the output's name in the output folder is the first name
// taken: the output is numbered and the source stays byte for byte.
TEST_F(NothingLost, SourceInTheOutputFolderWithTheOutputsExtensionIsKept)
{
    const std::string song = Wav("out/song.wav", 22050, 1, 0.5);
    const std::string track = Mp3("out/track.mp3", 44100, 2, 0.5);
    const Hashes before = FileHashes(dir / "out");

    const ProcessResult wav = Run({"-f", "wav", "-o", dir / "out", song});
    ASSERT_EQ(Misbehaviour(wav), "") << wav.Err;
    ASSERT_EQ(wav.ExitCode, 0) << wav.Out << wav.Err;
    EXPECT_NE(wav.Out.find("Destination: " + (dir / "out/song (2).wav") + "."), std::string::npos) << wav.Out;
    Convert({"-f", "mp3", "-o", dir / "out", track});

    EXPECT_EQ(Added(before, FileHashes(dir / "out")), (std::set<std::string>{"song (2).wav", "track (2).mp3"}));
    EXPECT_EQ(ReadSoundFile(dir / "out/song (2).wav").Frames, 11025);
    EXPECT_EQ(RateAndChannels(dir / "out/track (2).mp3"), "44100 Hz, 2 channels");
}

// a.wav and a.mp3 both become a.mp3: each gets its own number, after the a.mp3 already
// there, and running the same batch again adds two more.
TEST_F(NothingLost, InputsSharingADestinationNameEachGetTheirOwnFile)
{
    const std::string wav = Wav("in/a.wav", 22050, 1, 0.5);
    const std::string mp3 = Mp3("in/a.mp3", 44100, 2, 0.5);
    Mp3("out/a.mp3", 8000, 1, 0.5);
    const Hashes sources = FileHashes(dir / "in");
    const Hashes before = FileHashes(dir / "out");

    Convert({"-o", dir / "out", wav, mp3});
    const Hashes first = FileHashes(dir / "out");
    EXPECT_EQ(Added(before, first), (std::set<std::string>{"a (2).mp3", "a (3).mp3"}));
    EXPECT_EQ(RateAndChannels(dir / "out/a (2).mp3"), "22050 Hz, 1 channels") << "from a.wav";
    EXPECT_EQ(RateAndChannels(dir / "out/a (3).mp3"), "44100 Hz, 2 channels") << "from a.mp3";

    Convert({"-o", dir / "out", wav, mp3});
    EXPECT_EQ(Added(first, FileHashes(dir / "out")), (std::set<std::string>{"a (4).mp3", "a (5).mp3"}));
    EXPECT_EQ(FileHashes(dir / "in"), sources);
}

// A folder converted into itself: the outputs land beside the sources and are not
// taken up as inputs of the same batch.
TEST_F(NothingLost, FolderConvertedIntoItselfKeepsEverySource)
{
    Wav("music/a.wav", 22050, 2, 0.3);
    Mp3("music/a.mp3", 22050, 2, 0.3);
    Mp3("music/b.mp3", 22050, 1, 0.3);
    const Hashes before = FileHashes(dir / "music");

    Convert({"-o", dir / "music", dir / "music"});
    EXPECT_EQ(Added(before, FileHashes(dir / "music")),
              (std::set<std::string>{"a (2).mp3", "a (3).mp3", "b (2).mp3"}));
}

// Two runs at once into one folder, with different files of the same names: every
// output is a file of its own, holding the sound of the source its run names for it.
TEST_F(NothingLost, TwoRunsAtOnceIntoOneFolderEachKeepTheirOwnFiles)
{
    constexpr int Files = 12;
    for (int i = 0; i < Files; ++i) {
        Wav("a/t" + std::to_string(i) + ".wav", 8000, 1, 0.2);
        Wav("b/t" + std::to_string(i) + ".wav", 8000, 1, 0.3);
    }
    Process first(Program(), {"-f", "wav", "-o", dir / "out", dir / "a"}, Environment());
    Process second(Program(), {"-f", "wav", "-o", dir / "out", dir / "b"}, Environment());
    const ProcessResult results[] = {first.Wait(), second.Wait()};

    std::set<std::string> all;
    for (int run = 0; run < 2; ++run) {
        const ProcessResult& r = results[run];
        ASSERT_EQ(Misbehaviour(r), "") << r.Err;
        EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        const std::int64_t frames = run == 0 ? 1600 : 2400;
        // The name the log announced, or the next free one when the other run took it
        // while the file was written.
        const std::regex destination("Destination: (.*)\\.|.* was taken meanwhile; the output is (.*)\\.");
        std::vector<std::string> outputs;
        std::smatch match;
        for (auto at = r.Out.cbegin(); std::regex_search(at, r.Out.cend(), match, destination); at = match.suffix().first) {
            if (match[1].matched)
                outputs.push_back(match[1]);
            else if (!outputs.empty())
                outputs.back() = match[2];
        }
        for (const std::string& output : outputs) {
            all.insert(output);
            EXPECT_EQ(ReadSoundFile(output).Frames, frames) << output;
        }
    }
    EXPECT_EQ(all.size(), 2u * Files);
    EXPECT_EQ(FileHashes(dir / "out").size(), 2u * Files);
}

} // namespace
