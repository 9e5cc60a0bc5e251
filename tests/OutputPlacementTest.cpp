/*
 * Checks where BuildTask puts each output and what it decides when a file already sits there. It
 * also checks what whole batch runs then do on disk and in their log. Placement mode, name
 * pattern, safe names and the relative folder below the source give a task's DestPath. The
 * Existing setting and the file times give the task's Existing action. Batch tests queue tasks on
 * a run, start it with the fixture's shared EngineContext and then inspect log lines, counters,
 * file contents, modification times and leftover part files in the temporary folder.
 */
#include "BatchHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

class OutputPlacement : public ::testing::Test {
protected:
    TempDir dir;
    // One EngineContext serves every run the fixture starts.
    const std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();

    // Each test starts from these settings, with OutputFormat 1 and dir/out/ as the output folder;
    // the expectations below are all ".wav" outputs. The caller's other fields are kept.
    ConversionSettings Wav(ConversionSettings s = {})
    {
        s.OutputFormat = 1;
        s.DesDir = dir / "out/";
        return s;
    }

    // Writes a mono sweep at 22050 Hz, so 0.2 s gives 4410 frames. That matches the
    // WavEntry(22050, 1, 4410) that Built and the batch tests queue. Parent folders are created
    // first so nested names like "in/deep/song.wav" work.
    std::string Source(const std::string& name, double seconds = 0.2)
    {
        const std::string path = dir / name;
        fs::create_directories(fs::path(path).parent_path());
        WriteWav(path, 22050, 1, static_cast<std::int64_t>(seconds * 22050), Signal::Sweep);
        return path;
    }

    // The task BuildTask makes of the source, in a run of its own.
    CConversionTask Built(const ConversionSettings& settings, const std::string& path, const AudioTags* tags = nullptr,
                          const std::string& below = {})
    {
        // A fresh RecordingRun per call keeps one case's task from affecting the next. Within a
        // single run, queued tasks can change each other's decisions, as
        // UpdateNeverReplacesASourceOfTheBatch shows.
        RecordingRun run(settings);
        const auto [folder, name] = SplitPath(path);
        // below is the source's folder relative to the batch root, which only the tree placement
        // adds under the output folder.
        return BuildTask(run, folder, name, WavEntry(22050, 1, 4410), tags, below);
    }

    // Sets access and modification time to the same whole second. The ASSERT only leaves this
    // helper on failure, not the calling test.
    static void SetTime(const std::string& path, std::time_t seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    // EXPECT rather than ASSERT, so a failed stat is reported and the zeroed time is still
    // returned.
    static timespec ModifiedAt(const std::string& path)
    {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mtim;
    }
};

TEST_F(OutputPlacement, PlacementAndPatternGiveTheDestination)
{
    // The tag values are hostile. "A/C" becomes the single part "A_C". ".." inside "03 .." is not
    // a whole dot part, so it stays, and with ".wav" it gives "03 ...wav".
    AudioTags tags;
    tags.Artist = "A/C";
    tags.Title = "..";
    tags.Track = 3;
    struct Case {
        std::int16_t placement;
        const char* pattern;
        bool safe;
        const char* source; // below dir
        const char* below;
        const char* expected; // below dir
    };
    // Tree placement drops ".." and "." parts of below, so "../x/./" lands as out/x. With safe
    // names "a:b." becomes "a_b". With no album tag, NextToSource makes an "Unknown Album" folder
    // beside the source.
    const std::vector<Case> cases = {
        // The default, as ever: the name up to its last "." and the extension.
        {PlaceInFolder, "{name}", false, "in/song.x.wav", "", "out/song.x.wav"},
        {PlaceInFolder, "{name}", false, "in/track", "", "out/wav"},
        {PlaceInFolder, "", false, "in/track", "", "out/wav"},
        {PlaceInFolder, "{name}", true, "in/track", "", "out/track.wav"},
        {PlaceNextToSource, "{name}", false, "in/deep/song.mp3", "deep/", "in/deep/song.wav"},
        {PlaceKeepingTree, "{name}", false, "in/deep/er/song.wav", "deep/er/", "out/deep/er/song.wav"},
        {PlaceKeepingTree, "{name}", false, "in/song.wav", "", "out/song.wav"},
        // A tree never climbs above the output folder; safe names mend its folders too.
        {PlaceKeepingTree, "{name}", false, "x/song.wav", "../x/./", "out/x/song.wav"},
        {PlaceKeepingTree, "{name}", true, "in/a:b./song.wav", "a:b./", "out/a_b/song.wav"},
        {PlaceInFolder, "{artist}/{track:02} {title}", false, "in/song.wav", "", "out/A_C/03 ...wav"},
        {PlaceKeepingTree, "{artist}/{name}", false, "in/d/song.wav", "d/", "out/d/A_C/song.wav"},
        {PlaceNextToSource, "{album}/{name}", false, "in/song.wav", "", "in/Unknown Album/song.wav"},
    };
    for (const Case& c : cases) {
        ConversionSettings s = Wav();
        s.Placement = c.placement;
        s.NamePattern = c.pattern;
        s.SafeNames = c.safe;
        EXPECT_EQ(Built(s, dir / c.source, &tags, c.below).DestPath, dir / c.expected)
            << c.pattern << " " << c.source << " placement " << c.placement;
    }
}

TEST_F(OutputPlacement, WhatAnExistingOutputMakesOfTheTask)
{
    const std::string source = Source("in/song.wav");
    // Times ordered older output (1000) < source (2000) < newer output (3000), so "older" and
    // "newer" sit on either side of the source.
    fs::create_directories(dir / "out");
    WriteBytes(dir / "out/older.wav", "old");
    SetTime(dir / "out/older.wav", 1000);
    WriteBytes(dir / "out/newer.wav", "new");
    SetTime(source, 2000);
    SetTime(dir / "out/newer.wav", 3000);
    struct Case {
        std::int16_t existing;
        const char* pattern;
        std::int32_t expected;
    };
    // SkipWhenExists and UpdateWhenOlder only change the decision when the output exists; a
    // missing output is always written under a free name.
    const std::vector<Case> cases = {
        {NewNameWhenExists, "older", WriteUnderFreeName},
        {SkipWhenExists, "older", LeaveOutExisting},
        {SkipWhenExists, "missing", WriteUnderFreeName},
        {UpdateWhenOlder, "older", ReplaceOlder},
        {UpdateWhenOlder, "newer", LeaveOutUpToDate},
        {UpdateWhenOlder, "missing", WriteUnderFreeName},
    };
    for (const Case& c : cases) {
        ConversionSettings s = Wav();
        s.Existing = c.existing;
        s.NamePattern = c.pattern;
        EXPECT_EQ(Built(s, source).Existing, c.expected) << c.existing << " " << c.pattern;
    }

    // Next to itself, a source is its own output: never replaced.
    ConversionSettings s = Wav();
    s.Existing = UpdateWhenOlder;
    s.Placement = PlaceNextToSource;
    EXPECT_EQ(Built(s, source).Existing, LeaveOutUpToDate);
}

// An older output that is also a source of the batch is never replaced, whichever is
// queued first: its task writes under a free name.
TEST_F(OutputPlacement, UpdateNeverReplacesASourceOfTheBatch)
{
    const std::string wav = Source("in/song.wav");
    const std::string other = Source("in/song.flac.wav");
    // The other source is older (1000) than song.wav (2000), so without the batch check
    // UpdateWhenOlder would choose to replace it.
    SetTime(other, 1000);
    SetTime(wav, 2000);
    ConversionSettings s = Wav();
    s.Existing = UpdateWhenOlder;
    s.Placement = PlaceNextToSource;
    s.NamePattern = "{name}.flac"; // song.wav -> song.flac.wav, the other source
    // Both queue orders are tried, since the clash must be found whether the other source is
    // queued before or after the task that would overwrite it.
    for (const bool otherFirst : {false, true}) {
        RecordingRun run(s);
        const auto queue = [&](const std::string& path) {
            const auto [folder, name] = SplitPath(path);
            BuildTask(run, folder, name, WavEntry(22050, 1, 4410));
        };
        if (otherFirst)
            queue(other);
        queue(wav);
        if (!otherFirst)
            queue(other);
        // Picks song.wav's task, which is second when the other source went first.
        const CConversionTask& task = run.Tasks[otherFirst ? 1 : 0];
        EXPECT_EQ(task.DestPath, other);
        EXPECT_EQ(task.Existing, WriteUnderFreeName) << otherFirst;
    }
}

// Left out, a file says why in its block and counts apart; an older output is replaced
// by a whole new one, which gets the source's time with KeepTime.
TEST_F(OutputPlacement, BatchLeavesOutAndReplacesAndKeepsTheTime)
{
    const std::string kept = Source("in/kept.wav");
    const std::string updated = Source("in/updated.wav", 0.5);
    fs::create_directories(dir / "out");
    // kept's output is newer than its source (3000 > 2000) and must be left out. updated's output
    // is older (1000 < 2000) and must be replaced.
    WriteBytes(dir / "out/kept.wav", "newer than its source");
    WriteBytes(dir / "out/updated.wav", "older than its source");
    SetTime(kept, 2000);
    SetTime(dir / "out/kept.wav", 3000);
    SetTime(dir / "out/updated.wav", 1000);
    SetTime(updated, 2000);
    struct stat old {};
    ASSERT_EQ(::stat((dir / "out/updated.wav").c_str(), &old), 0);

    ConversionSettings s = Wav();
    s.Existing = UpdateWhenOlder;
    s.KeepTime = true;
    auto run = NewRun(s);
    Queue(*run, kept, WavEntry(22050, 1, 4410));
    // 11025 frames, the 0.5 s source, so the replaced output's length proves it came from a new
    // conversion.
    Queue(*run, updated, WavEntry(22050, 1, 11025));
    RunToEnd(run, context);

    const auto lines = run->Texts();
    // Each line must appear exactly once, since a repeated message would mean the file was handled
    // twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "The output " + (dir / "out/kept.wav") + " is not older than its source; the file was left out."),
              1)
        << LogOf(*run);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "The older output " + (dir / "out/updated.wav") + " was replaced."),
              1)
        << LogOf(*run);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Converting status: OK."), 1) << LogOf(*run);
    // The left-out file counts apart from the converted one, and the batch still ends as Finished.
    EXPECT_EQ(run->FilesLeftOut.load(), 1);
    EXPECT_EQ(run->FilesConverted.load(), 1);
    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Finished});
    EXPECT_EQ(ReadBytes(dir / "out/kept.wav"), "newer than its source");
    EXPECT_EQ(ReadSoundFile(dir / "out/updated.wav").Frames, 11025);
    // KeepTime gives the new output its source's time (2000), while the untouched output keeps its
    // own 3000.
    EXPECT_EQ(ModifiedAt(dir / "out/updated.wav").tv_sec, 2000);
    EXPECT_EQ(ModifiedAt(dir / "out/kept.wav").tv_sec, 3000);
    // Nothing left beside them.
    std::vector<std::string> names;
    // Lists the folder to show no part file or renamed copy was left behind.
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept.wav", "updated.wav"}));
}

// An update cancelled mid-file leaves the older output whole, and no part file.
TEST_F(OutputPlacement, ACancelledUpdateLeavesTheOlderOutputWhole)
{
    // 120 seconds long, so the cancel lands well before the writer finishes.
    const std::string source = Source("in/long.wav", 120.0);
    fs::create_directories(dir / "out");
    WriteBytes(dir / "out/long.wav", "the older output");
    SetTime(dir / "out/long.wav", 1000);
    SetTime(source, 2000);
    ConversionSettings s = Wav();
    s.Existing = UpdateWhenOlder;
    auto run = NewRun(s);
    Queue(*run, source, WavEntry(22050, 1, 120 * 22050));
    // Checks the setup first: the test only means something if the task was going to replace the
    // older output.
    ASSERT_EQ(run->Tasks.front().Existing, ReplaceOlder);
    ASSERT_TRUE(StartBatch(run, context));
    // Something written into the part file, far from its end.
    EXPECT_TRUE(WaitUntil([&] { return run->FileDone.load() > 22050; }, std::chrono::seconds(20)));
    run->Cancel();
    ASSERT_TRUE(run->BatchThread.WaitFor(60000));

    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Cancelled});
    EXPECT_EQ(ReadBytes(dir / "out/long.wav"), "the older output");
    EXPECT_EQ(OutputInProgress(dir / "out/long.wav"), dir / "out/long.wav") << "the part file stays";
}

// While it is written the output has a hidden name of its own; a file that takes the
// output's name meanwhile (another run, racing) is never replaced: the output takes the
// next free name and says so.
TEST_F(OutputPlacement, ANameTakenWhileWritingIsNeverReplaced)
{
    const std::string source = Source("in/long.wav", 2.0);
    ConversionSettings s = Wav();
    auto run = NewRun(s);
    Queue(*run, source, WavEntry(22050, 1, 2 * 22050));
    run->Paused.Set(); // the writer waits: the part file is there, nothing under the name
    ASSERT_TRUE(StartBatch(run, context));
    // Looks for a hidden name that starts with "." plus the output's name and ends in the part
    // suffix, the shape the output has while being written.
    const auto part = [&] {
        if (fs::exists(dir / "out"))
            for (const auto& entry : fs::directory_iterator(dir / "out"))
                if (entry.path().filename().string().starts_with(".long.wav.")
                    && entry.path().filename().string().ends_with(".orlenza-part"))
                    return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil(part, std::chrono::seconds(20)));
    EXPECT_FALSE(fs::exists(dir / "out/long.wav")) << "a file in progress under its final name";
    // Stands in for another run taking the final name while this one is paused.
    WriteBytes(dir / "out/long.wav", "the other run's");
    run->Paused.Clear();
    ASSERT_TRUE(run->BatchThread.WaitFor(60000));

    EXPECT_EQ(ReadBytes(dir / "out/long.wav"), "the other run's");
    // The output goes to the next free name and holds all 2 × 22050 frames.
    EXPECT_EQ(ReadSoundFile(dir / "out/long (2).wav").Frames, 2 * 22050);
    const auto lines = run->Texts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         (dir / "out/long.wav") + " was taken meanwhile; the output is " + (dir / "out/long (2).wav") + "."),
              1)
        << LogOf(*run);
    // Once the batch ends, the hidden part name is gone as well.
    EXPECT_FALSE(part());
}

} // namespace
