// What a batch of orlenza-convert takes in, where its files go, and what it says about
// them at the end.
#include "CliHarness.h"
#include "TagChecks.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

class CliBatch : public CliHarness {
protected:
    std::string Summary(const std::string& counts) const
    {
        return "orlenza-convert: " + counts + "; output folder: " + (dir / "out/") + "\n";
    }
};

// The summary names what happened to every input: the one file converted, the
// unusable input skipped, the file whose output folder cannot be made failed and, the
// batch stopped by it, the last one never started.
TEST_F(CliBatch, TheSummaryCountsEveryOutcome)
{
    Wav("in/a.wav", 8000, 1, 0.1);
    Wav("in/b/c.wav", 8000, 1, 0.1);
    Wav("in/b/d.wav", 8000, 1, 0.1);
    WriteBytes(dir / "in/broken.wav", "RIFF");
    fs::create_directories(dir / "out");
    WriteBytes(dir / "out/b", "a file where the folder should go");

    const ProcessResult r = Run({"-R", "--keep-tree", "-f", "wav", "-o", dir / "out", dir / "in"});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_TRUE(r.Err.ends_with("The batch stopped after a failed file: 2 of 3 files not converted.\n"
                                + Summary("1 converted, 1 skipped, 1 failed, 1 not started")))
        << r.Err;
    EXPECT_NE(r.Out.find("Output: WAV 16-bit, rate automatic, channels automatic, folders kept, into " + (dir / "out/")),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(r.Out.find("all done"), std::string::npos) << r.Out;

    const ProcessResult clean = Run({"-f", "wav", "-o", dir / "out", dir / "in/a.wav"});
    EXPECT_EQ(clean.ExitCode, 0) << clean.Err;
    EXPECT_EQ(clean.Err, Summary("1 converted"));
    EXPECT_EQ(Run({"-q", "-f", "wav", "-o", dir / "out", dir / "in/a.wav"}).Err, "") << "quiet when all is well";
}

// --keep-going converts every file that can be, one at a time or several at once, and
// the run still fails: the batch's last line and the summary count the failures. Saved,
// it holds for the next runs until --no-keep-going.
class CliKeepGoing : public CliBatch, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliKeepGoing, ConvertsEveryFileThatCanBe)
{
    Wav("in/a.wav", 8000, 1, 0.1);
    Wav("in/b/c.wav", 8000, 1, 0.1);
    Wav("in/b/d.wav", 8000, 1, 0.1);
    Wav("in/e.wav", 8000, 1, 0.1);
    fs::create_directories(dir / "out");
    WriteBytes(dir / "out/b", "a file where the folder should go");
    const std::vector<std::string> common = {"-j", GetParam(), "-R", "--keep-tree", "-f", "wav", "-o", dir / "out", dir / "in"};

    std::vector<std::string> arguments = {"--keep-going"};
    arguments.insert(arguments.end(), common.begin(), common.end());
    const ProcessResult r = Run(arguments);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(Count(r.Out, "Converting status: OK."), 2u) << r.Out;
    EXPECT_TRUE(r.Err.ends_with("Finished converting, 2 of 4 files failed.\n" + Summary("2 converted, 2 failed"))) << r.Err;
    EXPECT_TRUE(fs::exists(dir / "out/e.wav"));
    EXPECT_EQ(r.Out.find("all done"), std::string::npos) << r.Out;

    std::vector<std::string> save = {"--save", "--keep-going", "-f", "wav", "-o", dir / "out"};
    ASSERT_EQ(Run(save).ExitCode, 0);
    EXPECT_NE(ReadBytes(dir / "config/Orlenza/Config.ini").find("[Orlenza]\nKeepGoing=1\n"), std::string::npos);
    std::vector<std::string> stopping = {"--no-keep-going"};
    stopping.insert(stopping.end(), common.begin(), common.end());
    const ProcessResult stopped = Run(stopping);
    EXPECT_EQ(stopped.ExitCode, 1) << stopped.Err;
    EXPECT_TRUE(stopped.Err.ends_with("The batch stopped after a failed file: 3 of 4 files not converted.\n"
                                      + Summary("1 converted, 1 failed, 2 not started")))
        << stopped.Err;
}

INSTANTIATE_TEST_SUITE_P(Jobs, CliKeepGoing, ::testing::Values("1", "2"),
                         [](const auto& info) { return std::string("Jobs") + info.param; });

TEST_F(CliBatch, ACancelledBatchCountsTheFileCutShortAndTheOthers)
{
    const std::string first = Wav("long.wav", 44100, 2, 60.0);
    Process process(Program(),
                    {"-j", "1", "-o", dir / "out", "--report", dir / "report.jsonl", first, Wav("b.wav", 8000, 1, 0.1),
                     Wav("c.wav", 8000, 1, 0.1)},
                    Environment());
    ASSERT_TRUE(WaitUntil([&] { return !OutputInProgress(dir / "out/long.mp3").empty(); }, std::chrono::seconds(20)));
    process.SendSignal(SIGINT);
    const ProcessResult r = process.Wait(30000);
    EXPECT_EQ(r.ExitCode, 130) << r.Err;
    EXPECT_TRUE(r.Err.ends_with(Summary("0 converted, 1 cancelled, 2 not started"))) << r.Err;
    // The report says the same, input by input.
    const std::string report = ReadBytes(dir / "report.jsonl");
    EXPECT_EQ(Count(report, "\"status\":\"cancelled\""), 1u) << report;
    EXPECT_EQ(Count(report, "\"status\":\"not-started\""), 2u) << report;
    EXPECT_EQ(Count(report, "\"reason\":\"the run was stopped\""), 3u) << report;
    EXPECT_NE(report.find("\"exit_status\":130,"), std::string::npos) << report;
}

// A path named twice, however it is spelt (".", "..", a symbolic link, a folder and a
// file in it), is converted once, and each repetition left out is said: no "a (2).mp3".
TEST_F(CliBatch, APathNamedTwiceIsConvertedOnceAndSaidSo)
{
    const std::string a = Wav("in/a.wav", 8000, 1, 0.1);
    fs::create_symlink(a, dir / "link.wav");
    const ProcessResult r = Run({"-f", "wav", "-o", dir / "out", a, dir / "in/../in/a.wav", dir / "in", dir / "link.wav"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Count(r.Out, "Converting status: OK."), 1u) << r.Out;
    EXPECT_EQ(FileHashes(dir / "out").size(), 1u);
    EXPECT_EQ(r.Err, "orlenza-convert: leaving out " + (dir / "in/../in/a.wav") + ": it is " + a + ", named before\n"
                         "orlenza-convert: leaving out " + a + ": it was named before\n"
                         "orlenza-convert: leaving out " + (dir / "link.wav") + ": it is " + a + ", named before\n"
                         + Summary("1 converted"));
}

// Hard links are names of their own, as music managers and backups make them: each gets
// its output, as in the window's list.
TEST_F(CliBatch, HardLinksAreFilesOfTheirOwn)
{
    const std::string a = Wav("in/a.wav", 8000, 1, 0.1);
    fs::create_hard_link(a, dir / "in/b.wav");
    fs::create_directories(dir / "other");
    fs::create_hard_link(a, dir / "other/a.wav");
    const ProcessResult r = Run({"-f", "wav", "-o", dir / "out", a, dir / "in/b.wav", dir / "other"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, Summary("3 converted"));
    for (const char* name : {"a.wav", "b.wav", "a (2).wav"})
        EXPECT_TRUE(fs::exists(dir / (std::string("out/") + name))) << name;
}

// -R flattens a tree into one folder unless --keep-tree; --skip-existing leaves out what
// is there already instead of writing "name (2)".
TEST_F(CliBatch, KeepTreeAndSkipExisting)
{
    Wav("tree/song.wav", 8000, 1, 0.1);
    Wav("tree/cd1/song.wav", 8000, 1, 0.1);
    Wav("tree/cd1/deeper/other.wav", 8000, 1, 0.1);

    const ProcessResult flat = Run({"-q", "-R", "-f", "wav", "-o", dir / "flat", dir / "tree"});
    EXPECT_EQ(flat.ExitCode, 0) << flat.Err;
    EXPECT_TRUE(fs::exists(dir / "flat/song (2).wav"));

    const ProcessResult kept = Run({"-q", "-R", "--keep-tree", "-f", "wav", "-o", dir / "out", dir / "tree/"});
    EXPECT_EQ(kept.ExitCode, 0) << kept.Err;
    std::map<std::string, std::string> expected;
    for (const char* file : {"song.wav", "cd1/song.wav", "cd1/deeper/other.wav"})
        expected[file];
    auto made = FileHashes(dir / "out");
    for (auto& [name, hash] : made)
        hash.clear();
    EXPECT_EQ(made, expected);

    // One file is new; the others are left out, untouched.
    Wav("tree/cd1/new.wav", 8000, 1, 0.1);
    const auto before = FileHashes(dir / "out");
    const ProcessResult again = Run({"-R", "--keep-tree", "--skip-existing", "-f", "wav", "-o", dir / "out", dir / "tree"});
    EXPECT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_EQ(again.Err, Summary("1 converted, 3 left out, their output exists"));
    auto after = FileHashes(dir / "out");
    EXPECT_EQ(after.erase("cd1/new.wav"), 1u);
    EXPECT_EQ(after, before);

    const ProcessResult none = Run({"-R", "--skip-existing", "-f", "wav", "-o", dir / "flat", dir / "tree"});
    EXPECT_EQ(none.ExitCode, 0) << none.Err;
    EXPECT_EQ(none.Err, "orlenza-convert: 1 converted, 3 left out, their output exists; output folder: " + (dir / "flat/") + "\n");
}

// Names from tags, with what a file lacks filled in and a tag's "/" kept inside its
// part: the same in worker processes as one file at a time.
TEST_F(CliBatch, OutputsAreNamedFromTheirTagsAlikeInWorkers)
{
    fs::create_directories(dir / "in");
    MakeTaggedMp3(dir / "in/t.mp3", {{"artist", "AC/DC"}, {"title", "Live"}, {"track", "3"}}, "", 3, 0.3);
    const std::string untagged = Wav("in/u.wav", 8000, 1, 0.1);
    for (const char* jobs : {"1", "2"}) {
        const ProcessResult r = Run({"-q", "-j", jobs, "--name", "{artist}/{track:02} {title}", "-f", "wav", "-o",
                                     dir / (std::string("out") + jobs), dir / "in/t.mp3", untagged});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
    auto made = FileHashes(dir / "out1");
    EXPECT_EQ(made, FileHashes(dir / "out2"));
    for (auto& [name, hash] : made)
        hash.clear();
    EXPECT_EQ(made, (std::map<std::string, std::string>{{"AC_DC/03 Live.wav", ""},
                                                         {"Unknown Artist/00 Unknown Title.wav", ""}}));
}

// Next to its source, a file whose folder cannot be written fails alone with KeepGoing
// (without it, it stops the batch as any failed file does).
TEST_F(CliBatch, NextToSourceInAFolderThatCannotBeWrittenFailsThatFile)
{
    const std::string locked = Wav("in/locked/a.wav", 8000, 1, 0.1);
    const std::string open = Wav("in/open/b.wav", 8000, 1, 0.1);
    fs::permissions(dir / "in", fs::perms::all);
    fs::permissions(dir / "in/open", fs::perms::all);
    fs::permissions(dir / "in/locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                           | fs::perms::others_read | fs::perms::others_exec);
    const ProcessResult r = RunUnprivileged({"--next-to-source", "--keep-going", "-j", "1", locked, open});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("orlenza-convert: cannot create " + (dir / "in/locked/a.mp3") + ": Permission denied\n"),
              std::string::npos)
        << r.Err;
    EXPECT_TRUE(r.Err.ends_with("orlenza-convert: 1 converted, 1 failed; outputs next to their sources\n")) << r.Err;
    EXPECT_GT(DecodeMp3WithTool(dir / "in/open/b.mp3").Frames, 0);
    std::vector<std::string> locked_files;
    for (const auto& entry : fs::directory_iterator(dir / "in/locked"))
        locked_files.push_back(entry.path().filename());
    EXPECT_EQ(locked_files, std::vector<std::string>{"a.wav"});
}

// --update converts what is newer than its output and replaces that output; with
// --keep-time an output has its source's time, so an unchanged source stays up to date.
TEST_F(CliBatch, UpdateConvertsOnlyWhatIsNewerThanItsOutput)
{
    const auto setTime = [](const std::string& path, std::time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const auto modified = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mtim.tv_sec;
    };
    const std::string a = Wav("in/a.wav", 8000, 1, 0.1);
    const std::string b = Wav("in/b.wav", 8000, 1, 0.1);
    setTime(a, 1000000000);
    setTime(b, 1000000000);
    const ProcessResult first = Run({"-q", "--keep-time", "-f", "wav", "-o", dir / "out", a, b});
    ASSERT_EQ(first.ExitCode, 0) << first.Err;
    EXPECT_EQ(modified(dir / "out/a.wav"), 1000000000);

    Wav("in/b.wav", 8000, 1, 0.2);
    setTime(b, 1000000100);
    const std::string before = ReadBytes(dir / "out/a.wav");
    for (const char* jobs : {"1", "2"}) {
        const ProcessResult again =
            Run({"-j", jobs, "--update", "--keep-time", "-f", "wav", "-o", dir / "out", a, b});
        EXPECT_EQ(again.ExitCode, 0) << again.Err;
        if (jobs == std::string("1")) {
            EXPECT_EQ(again.Err, Summary("1 converted, 1 left out, their output is up to date"));
            EXPECT_NE(again.Out.find("The older output " + (dir / "out/b.wav") + " was replaced."), std::string::npos)
                << again.Out;
        } else {
            EXPECT_EQ(again.Err, Summary("0 converted, 2 left out, their output is up to date"));
        }
    }
    EXPECT_EQ(ReadBytes(dir / "out/a.wav"), before);
    EXPECT_EQ(ReadSoundFile(dir / "out/b.wav").Frames, 1600);
    EXPECT_EQ(modified(dir / "out/b.wav"), 1000000100);
    EXPECT_EQ(FileHashes(dir / "out").size(), 2u) << "nothing beside the outputs";
}

// An option the output format does not use is worth a word; the run goes on.
TEST_F(CliBatch, AnOptionForTheOtherFormatIsWarnedAbout)
{
    const std::string src = Wav("a.wav", 8000, 1, 0.1);
    const struct {
        std::vector<std::string> Options;
        const char* Warning;
    } cases[] = {
        {{"-f", "mp3", "--bits", "8"}, "--bits is for WAV and FLAC output; it does not change MP3 files"},
        {{"-f", "wav", "-b", "320"}, "--bitrate is for MP3, Opus and Ogg Vorbis output; it does not change WAV files"},
        {{"-f", "flac", "-b", "64"}, "--bitrate is for MP3, Opus and Ogg Vorbis output; it does not change FLAC files"},
        {{"-f", "opus", "--bits", "24"}, "--bits is for WAV and FLAC output; it does not change Opus files"},
        {{"-f", "ogg", "--flac-level", "3"}, "--flac-level is for FLAC output; it does not change Ogg Vorbis files"},
        {{"-f", "opus", "--vbr", "2"}, "--vbr is for MP3 output; it does not change Opus files"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-q", "-o", dir / "out"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(src);
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, std::string("orlenza-convert: ") + c.Warning + "\n");
    }
}

} // namespace
