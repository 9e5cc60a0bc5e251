// An output folder that fills up in the middle of a file: the file ends with the write
// error and the error status, never with "OK", what was written is removed, and the
// source is untouched.
//
// Two ways to fill it: a file-size limit on the converter (needs no privilege, so it
// always runs) and a real 64 KiB tmpfs (needs CAP_SYS_ADMIN; skipped without it).

#include "CliHarness.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t RoomBytes = 64 * 1024;

enum class Filler { FileSizeLimit, SmallTmpfs };

struct FullDiskCase {
    const char* id;
    Filler filler;
    const char* format;
    const char* output;
    const char* reason; // the system's, on stderr
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.id; }

// A tmpfs of RoomBytes on the folder, mounted in a mount namespace of this process's
// own, so that nothing outside sees it and nothing is left mounted if the test dies.
std::string MountSmallTmpfs(const std::string& folder)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making mounts private: ") + std::strerror(errno);
    const std::string options = "size=" + std::to_string(RoomBytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string("mount -t tmpfs: ") + std::strerror(errno);
    return {};
}

class FullDisk : public CliHarness, public ::testing::WithParamInterface<FullDiskCase> {
protected:
    bool mounted_ = false;
    void TearDown() override
    {
        if (mounted_)
            ::umount2((dir / "out").c_str(), MNT_DETACH);
    }
};

TEST_P(FullDisk, EndsTheFileWithTheWriteErrorAndErrorStatus)
{
    const FullDiskCase& c = GetParam();
    // Ten seconds of noise: far more than RoomBytes in every format (64 kbit/s Opus takes
    // 80 KB; a variable bit rate spends the most on noise).
    const std::string source = dir / "in/long.wav";
    fs::create_directories(dir / "in");
    WriteWav(source, 44100, 2, 10 * 44100, Signal::Noise);
    const auto sourcesBefore = FileHashes(dir / "in");
    fs::create_directories(dir / "out");

    std::string program = Program();
    std::vector<std::string> arguments = {"-f", c.format, "-o", dir / "out", source};
    if (c.filler == Filler::FileSizeLimit) {
        arguments.insert(arguments.begin(), {std::to_string(RoomBytes), Program()});
        program = ORLENZA_LIMIT_FILE_SIZE;
    } else {
        const std::string failure = MountSmallTmpfs(dir / "out");
        if (!failure.empty())
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << failure
                         << "); the file-size limit cases cover a full disk";
        mounted_ = true;
    }
    const ProcessResult r = RunProcess(program, arguments, Environment(), 60000);

    ASSERT_EQ(Misbehaviour(r), "") << r.Out << r.Err;
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    const auto writeError = r.Err.find("Output file write error");
    ASSERT_NE(writeError, std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Converting status: ERROR.", writeError), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Output file write error", writeError + 1), std::string::npos) << "one line per file";
    const std::string reason = "\norlenza-convert: cannot write " + (dir / "out/") + c.output + ": " + c.reason + "\n";
    EXPECT_EQ(r.Err.find(reason), r.Err.find('\n', writeError)) << "right after the line: " << reason << r.Err;
    EXPECT_EQ(Count(r.Err, "cannot write"), 1u) << r.Err;
    EXPECT_EQ((r.Out + r.Err).find("Converting status: OK."), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("Finished converting"), std::string::npos) << r.Out;

    // What fitted would pass for a whole file: it goes, with a line that says so.
    const std::string output = dir / (std::string("out/") + c.output);
    EXPECT_FALSE(fs::exists(output));
    const auto removed = r.Err.find("The unfinished output file " + output + " was removed.\n");
    EXPECT_LT(writeError, removed) << r.Err;
    EXPECT_LT(removed, r.Err.find("Converting status: ERROR.")) << r.Err;
    EXPECT_EQ(FileHashes(dir / "in"), sourcesBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, FullDisk,
                         ::testing::Values(FullDiskCase{"WavPastAFileSizeLimit", Filler::FileSizeLimit, "wav", "long.wav",
                                                        "File too large"},
                                           FullDiskCase{"Mp3PastAFileSizeLimit", Filler::FileSizeLimit, "mp3", "long.mp3",
                                                        "File too large"},
                                           FullDiskCase{"WavOnAFullTmpfs", Filler::SmallTmpfs, "wav", "long.wav",
                                                        "No space left on device"},
                                           FullDiskCase{"Mp3OnAFullTmpfs", Filler::SmallTmpfs, "mp3", "long.mp3",
                                                        "No space left on device"},
                                           FullDiskCase{"FlacPastAFileSizeLimit", Filler::FileSizeLimit, "flac",
                                                        "long.flac", "File too large"},
                                           FullDiskCase{"OpusPastAFileSizeLimit", Filler::FileSizeLimit, "opus",
                                                        "long.opus", "File too large"},
                                           FullDiskCase{"VorbisPastAFileSizeLimit", Filler::FileSizeLimit, "ogg",
                                                        "long.ogg", "File too large"},
                                           FullDiskCase{"FlacOnAFullTmpfs", Filler::SmallTmpfs, "flac", "long.flac",
                                                        "No space left on device"},
                                           FullDiskCase{"OpusOnAFullTmpfs", Filler::SmallTmpfs, "opus", "long.opus",
                                                        "No space left on device"},
                                           FullDiskCase{"VorbisOnAFullTmpfs", Filler::SmallTmpfs, "ogg", "long.ogg",
                                                        "No space left on device"}),
                         [](const auto& info) { return std::string(info.param.id); });

} // namespace
