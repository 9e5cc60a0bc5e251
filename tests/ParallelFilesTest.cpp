// orlenza-convert -j N: files converted at once in worker processes give what one file at
// a time gives, print it in the same order, and stop as a batch of one file at a time
// stops.

#include "CliHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

class ParallelFiles : public CliHarness {};

// The log without its timings, which differ from run to run.
std::string WithoutTimes(const std::string& log)
{
    return std::regex_replace(log, std::regex(R"((Total time|Time) elapsed [0-9.]+ secs, (overall )?speed [0-9.]+x\.)"),
                              "$1 elapsed");
}

// The paths of the "Source:" lines, in the order printed.
std::vector<std::string> Sources(const std::string& log)
{
    std::vector<std::string> sources;
    const std::regex line(R"(Source:  (.*)\.\n)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        sources.push_back((*it)[1]);
    return sources;
}

// Three sources of one name, a name already taken in the output folder, an MP3 source and
// one long enough to be encoded in segments: files at once and segments make the same
// names, the same bytes and the same log as one file at a time with a single encoder.
TEST_F(ParallelFiles, GiveWhatOneFileAtATimeGives)
{
    std::vector<std::string> inputs = {Wav("in/a/song.wav", 44100, 2, 0.5), Wav("in/b/song.wav", 22050, 1, 0.7),
                                       dir / "in/c.mp3", Wav("in/long.wav", 44100, 2, 25.0),
                                       Wav("in/d/song.wav", 8000, 2, 0.4), Wav("in/e.wav", 32000, 1, 0.3)};
    EncodeMp3WithTool(Wav("in/c-source.wav", 48000, 2, 1.0), inputs[2], "-b 160");
    for (const char* out : {"one", "many"}) {
        fs::create_directories(dir / out);
        WriteBytes(dir / (std::string(out) + "/song.mp3"), "someone else's");
    }

    std::vector<std::string> one = {"-j", "1", "--encoder-threads", "1", "-o", dir / "one"};
    std::vector<std::string> many = {"-j", "3", "--encoder-threads", "3", "-o", dir / "many"};
    one.insert(one.end(), inputs.begin(), inputs.end());
    many.insert(many.end(), inputs.begin(), inputs.end());
    const ProcessResult a = Run(one);
    const ProcessResult b = Run(many);

    ASSERT_EQ(a.ExitCode, 0) << a.Err;
    ASSERT_EQ(b.ExitCode, 0) << b.Err;
    const auto files = FileHashes(dir / "one");
    EXPECT_EQ(FileHashes(dir / "many"), files);
    for (const char* name : {"song.mp3", "song (2).mp3", "song (3).mp3", "song (4).mp3", "c.mp3", "long.mp3", "e.mp3"})
        EXPECT_EQ(files.count(name), 1u) << name;
    EXPECT_EQ(ReadBytes(dir / "many/song.mp3"), "someone else's");

    std::string expected = WithoutTimes(a.Out);
    for (std::size_t at; (at = expected.find(dir / "one/")) != std::string::npos;)
        expected.replace(at, (dir / "one/").size(), dir / "many/");
    EXPECT_EQ(WithoutTimes(b.Out), expected);
    EXPECT_EQ(b.Err, "orlenza-convert: 6 converted; output folder: " + (dir / "many/") + "\n");
    EXPECT_EQ(Sources(b.Out), inputs);
}

// A file that fails lets the files being converted finish and starts no other: the run
// ends as a batch of one file at a time ends after a failure.
TEST_F(ParallelFiles, AFailureStartsNoOtherFile)
{
    const std::vector<std::string> inputs = {Wav("in/long0.wav", 44100, 2, 60.0), Wav("in/long1.wav", 44100, 2, 60.0),
                                             Wav("in/gone2.wav", 8000, 1, 0.2), Wav("in/after3.wav", 8000, 1, 0.2),
                                             Wav("in/after4.wav", 8000, 1, 0.2)};
    std::vector<std::string> arguments = {"-j", "2", "--encoder-threads", "1", "-o", dir / "out"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    Process process(Program(), arguments, Environment());
    // Both long files are being converted: the third is gone before its turn comes.
    const bool started = WaitUntil([&] { return fs::exists(dir / "out/long0.mp3") && fs::exists(dir / "out/long1.mp3"); },
                                   std::chrono::seconds(30));
    if (started)
        fs::remove(inputs[2]);
    const ProcessResult r = process.Wait(60000);
    ASSERT_TRUE(started) << r.Out << r.Err;

    ASSERT_EQ(Misbehaviour(r), "") << r.Out << r.Err;
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_EQ(Count(r.Out, "Converting status: OK."), 2u) << r.Out;
    const auto failure = r.Err.find("File Error: " + inputs[2] + " was not found.");
    EXPECT_NE(failure, std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Converting status: ERROR.", failure == std::string::npos ? 0 : failure), std::string::npos);
    EXPECT_EQ(Sources(r.Out), std::vector<std::string>(inputs.begin(), inputs.begin() + 3));
    EXPECT_EQ(r.Out.find("Total time"), std::string::npos);
    EXPECT_EQ(r.Out.find("Finished converting"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "out/long0.mp3"));
    EXPECT_TRUE(fs::exists(dir / "out/long1.mp3"));
    EXPECT_FALSE(fs::exists(dir / "out/after3.mp3"));
    EXPECT_FALSE(fs::exists(dir / "out/after4.mp3"));
}

// Ctrl-C, a closed terminal and a polite kill reach every worker through orlenza-convert:
// each file being converted is finished, shorter and valid, no other starts, and the exit
// status is 128 + the signal.
class ParallelFilesStopped : public ParallelFiles, public ::testing::WithParamInterface<int> {};

TEST_P(ParallelFilesStopped, FinishEveryFileBeingConverted)
{
    const int signal = GetParam();
    Process process(Program(),
                    {"-j", "2", "--encoder-threads", "1", "-o", dir / "out", Wav("long1.wav", 44100, 2, 120.0),
                     Wav("long2.wav", 44100, 2, 120.0), Wav("short3.wav", 44100, 2, 1.0)},
                    Environment());
    const auto growing = [&](const char* name) {
        std::error_code ignored;
        return fs::file_size(dir / (std::string("out/") + name), ignored) > 20000 && !ignored;
    };
    WaitUntil([&] { return growing("long1.mp3") && growing("long2.mp3"); }, std::chrono::seconds(20));
    process.SendSignal(signal);
    const ProcessResult r = process.Wait(30000);

    EXPECT_EQ(r.Signal, 0) << "killed by the signal";
    EXPECT_EQ(r.ExitCode, 128 + signal) << r.Out << r.Err;
    EXPECT_EQ(Count(r.Err, "Converting status: ERROR."), 2u) << r.Err;
    EXPECT_FALSE(fs::exists(dir / "out/short3.mp3"));
    for (const char* name : {"out/long1.mp3", "out/long2.mp3"}) {
        const SoundFile decoded = DecodeMp3WithTool(dir / name);
        EXPECT_GT(decoded.Frames, 0) << name;
        EXPECT_LT(decoded.Frames, 120 * 44100) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(StopSignals, ParallelFilesStopped, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
