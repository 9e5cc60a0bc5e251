#include "AudioFormat.h"
#include "BatchHarness.h"
#include "Tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <unistd.h>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

class BatchRun : public ::testing::Test {
protected:
    TempDir dir;
    const std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();

    ConversionSettings WavSettings(const std::string& outFolder)
    {
        ConversionSettings s;
        s.OutputFormat = 1;
        s.DesDir = outFolder;
        return s;
    }

    std::string Source(const std::string& name, double seconds = 0.3, int rate = 22050, int channels = 2)
    {
        const std::string path = dir / name;
        WriteWav(path, rate, channels, static_cast<std::int64_t>(seconds * rate), Signal::Sweep);
        return path;
    }
};

std::size_t CountOf(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

TEST_F(BatchRun, OneFileWritesTheOpeningLinesStatusAndFinishedButNoTotal)
{
    const std::string src = Source("one.wav");
    auto run = NewRun(WavSettings(dir / "out/"));
    Queue(*run, src, WavEntry(22050, 2, 6615));
    RunToEnd(run, context);

    const auto lines = run->Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].Text, std::string(99, '-'));
    EXPECT_EQ(lines[1].Text, "Start a new converting task.");
    EXPECT_EQ(lines[2].Text, "Source:  " + src + ".");
    EXPECT_EQ(lines[3].Text, "Destination: " + (dir / "out/one.wav") + ".");
    EXPECT_TRUE(std::regex_match(lines[4].Text, std::regex(R"(Time elapsed \d+\.\d\d secs, speed \d+\.\d\dx\.)")))
        << lines[4].Text;
    EXPECT_EQ(lines[5].Text, "Converting status: OK.");
    for (const auto& line : lines)
        EXPECT_EQ(line.Level, LogInfo);
    EXPECT_EQ(run->Finished(), 1);
    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Finished});
    EXPECT_EQ(run->Titles(), std::vector<std::string>{"Converting 1/1"});
    ASSERT_EQ(run->Fields().size(), 1u);
    EXPECT_EQ(run->Fields()[0].second, dir / "out/one.wav");
    EXPECT_EQ(run->LogTimerPeriod(), 1000u);
    EXPECT_TRUE(run->Running.IsSet());
    EXPECT_EQ(ReadSoundFile(dir / "out/one.wav").Frames, 6615);
    // The last report of the file is synchronous and complete.
    ASSERT_FALSE(run->Reports().empty());
    EXPECT_TRUE(run->Reports().back().Wait);
    EXPECT_FLOAT_EQ(run->Reports().back().File, 100.0f);
}

TEST_F(BatchRun, TwoFilesEndWithSeparatorAndTotalLine)
{
    auto run = NewRun(WavSettings(dir / "out/"));
    Queue(*run, Source("a.wav"), WavEntry(22050, 2, 6615));
    Queue(*run, Source("b.wav"), WavEntry(22050, 2, 6615));
    RunToEnd(run, context);

    const auto lines = run->Texts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], std::string(99, '-'));
    EXPECT_TRUE(std::regex_match(lines.back(),
                                 std::regex(R"(Total time elapsed \d+\.\d\d secs, overall speed \d+\.\d\dx\.)")))
        << lines.back();
    EXPECT_EQ(CountOf(lines, "Converting status: OK."), 2u);
    EXPECT_EQ(run->Titles(), (std::vector<std::string>{"Converting 1/2", "Converting 2/2"}));
    EXPECT_EQ(run->Finished(), 1);
}

TEST_F(BatchRun, ExistingNamesAreNeverOverwritten)
{
    fs::create_directories(dir / "out");
    for (const char* name : {"out/song.mp3", "out/song (2).mp3"})
        WriteBytes(dir / name, "keep me");
    ConversionSettings settings;
    settings.DesDir = dir / "out/";
    auto run = NewRun(settings);
    Queue(*run, Source("song.wav", 0.3, 44100), WavEntry(44100, 2, 13230));
    RunToEnd(run, context);

    const std::string expected = dir / "out/song (3).mp3";
    const auto lines = run->Texts();
    EXPECT_EQ(CountOf(lines, "Destination: " + expected + "."), 1u);
    ASSERT_EQ(run->Fields().size(), 1u);
    EXPECT_EQ(run->Fields()[0].second, expected);
    EXPECT_GT(fs::file_size(expected), 1000u);
    for (const char* name : {"out/song.mp3", "out/song (2).mp3"})
        EXPECT_EQ(ReadBytes(dir / name), "keep me") << name;
}

TEST(ReserveOutput, NumbersBeforeTheExtensionOnly)
{
    TempDir dir;
    WriteBytes(dir / "a.b.wav", "keep");
    EXPECT_EQ(ReserveOutput(dir / "a.b.wav").Path, dir / "a.b (2).wav");
    fs::create_directories(dir / "x.d");
    WriteBytes(dir / "x.d/mp3", "keep");
    EXPECT_EQ(ReserveOutput(dir / "x.d/mp3").Path, dir / "x.d/mp3 (2)");
    EXPECT_EQ(ReadBytes(dir / "a.b.wav"), "keep");
}

// Another program that takes a free name the moment the batch has announced it, as
// careful programs do: with O_EXCL. Its file must come to no harm. (Only the first: the
// output's second announcement names what it was given.)
class IntrudingRun : public RecordingRun {
public:
    using RecordingRun::RecordingRun;
    std::vector<std::string> Taken;

protected:
    void OnSourceAndDestination(const std::string& source, const std::string& destination) override
    {
        RecordingRun::OnSourceAndDestination(source, destination);
        if (!Taken.empty())
            return;
        const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        Taken.push_back(destination);
        const bool written = ::write(fd, "another program's file", 22) == 22;
        ::close(fd);
        EXPECT_TRUE(written);
    }
};

TEST_F(BatchRun, AFileAppearingUnderTheChosenNameIsNeverOpened)
{
    auto run = std::make_shared<IntrudingRun>(WavSettings(dir / "out/"));
    run->BatchStartDelay = 0;
    Queue(*run, Source("song.wav"), WavEntry(22050, 2, 6615));
    RunToEnd(run, context);

    // The output takes the next free name once whole, and says so.
    ASSERT_EQ(run->Fields().size(), 2u);
    const std::string destination = run->Fields().back().second;
    EXPECT_EQ(destination, dir / "out/song (2).wav");
    EXPECT_EQ(run->Taken, std::vector<std::string>{dir / "out/song.wav"});
    for (const std::string& path : run->Taken)
        EXPECT_EQ(ReadBytes(path), "another program's file") << path;
    EXPECT_EQ(run->Texts().back(), "Converting status: OK.") << LogOf(*run);
    EXPECT_EQ(ReadSoundFile(destination).Frames, 6615);
}

// Whether text is well-formed UTF-8.
bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// A source name as long as the file system allows, converted twice: the second output
// needs " (2)" as well, so the name before it is shortened, whole characters only.
class LongNames : public BatchRun, public ::testing::WithParamInterface<std::pair<const char*, std::string>> {};

TEST_P(LongNames, AreShortenedToMakeRoomForTheNumber)
{
    const std::string& stem = GetParam().second;
    ASSERT_EQ(stem.size() + 4, 255u);
    const std::string src = Source(stem + ".wav");
    auto run = NewRun(WavSettings(dir / "out/"));
    Queue(*run, src, WavEntry(22050, 2, 6615));
    Queue(*run, src, WavEntry(22050, 2, 6615));
    RunToEnd(run, context);

    ASSERT_EQ(CountOf(run->Texts(), "Converting status: OK."), 2u) << LogOf(*run);
    const auto fields = run->Fields();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].second, dir / "out/" + stem + ".wav");
    const std::string second = fs::path(fields[1].second).filename().string();
    EXPECT_LE(second.size(), 255u);
    EXPECT_GT(second.size(), 255u - 8u) << "no more is cut than a character";
    EXPECT_TRUE(second.ends_with(" (2).wav")) << second;
    EXPECT_TRUE(IsUtf8(second)) << second;
    EXPECT_TRUE(stem.starts_with(second.substr(0, second.size() - 8))) << second;
    EXPECT_EQ(ReadSoundFile(fields[1].second).Frames, 6615);
}

std::string Repeated(const std::string& piece, std::size_t times, const std::string& tail)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text + tail;
}

INSTANTIATE_TEST_SUITE_P(Table, LongNames,
                         ::testing::Values(std::pair{"Ascii", std::string(251, 'a')},
                                           std::pair{"TwoByteCharacters", Repeated("é", 125, "x")},
                                           std::pair{"ThreeByteCharacters", Repeated("日", 83, "xx")},
                                           std::pair{"FourByteCharacters", Repeated("🎵", 62, "xxx")},
                                           std::pair{"CutBetweenCharacters", Repeated("日", 82, "xxxxx")}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST_F(BatchRun, CreatesANestedMissingOutputFolder)
{
    // A backslash is part of a folder's name: the folder made is the one written into.
    for (const std::string folder : {"New/Deeper", "bs\\a\\b"}) {
        SCOPED_TRACE(folder);
        auto run = NewRun(WavSettings(dir / (folder + "/")));
        Queue(*run, Source("n.wav"), WavEntry(22050, 2, 6615));
        RunToEnd(run, context);
        EXPECT_TRUE(fs::is_directory(dir / folder));
        EXPECT_TRUE(fs::exists(dir / (folder + "/n.wav"))) << LogOf(*run);
        EXPECT_EQ(run->Finished(), 1);
    }
    EXPECT_FALSE(fs::exists(dir / "bs"));
}

TEST_F(BatchRun, UncreatableFolderEndsTheBatchWithoutStatusLine)
{
    WriteBytes(dir / "blocker", "a file in the way");
    auto run = NewRun(WavSettings(dir / "blocker/sub/"));
    Queue(*run, Source("u.wav"), WavEntry(22050, 2, 6615));
    Queue(*run, Source("v.wav"), WavEntry(22050, 2, 6615));
    RunToEnd(run, context);

    const auto lines = run->Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Text, std::string(99, '-'));
    EXPECT_EQ(lines[1].Text, "Fail to create folder " + (dir / "blocker/sub") + " !");
    EXPECT_EQ(lines[1].Level, LogError);
    EXPECT_EQ(lines[2].Text, "The batch stopped after a failed file: 2 of 2 files not converted.");
    EXPECT_EQ(lines[2].Level, LogError);
    EXPECT_FALSE(run->Running.IsSet());
    EXPECT_EQ(run->Finished(), 0);
    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Failed});
}

TEST_F(BatchRun, SecondOfThreeFailingStopsTheBatch)
{
    auto run = NewRun(WavSettings(dir / "out/"));
    Queue(*run, Source("1.wav"), WavEntry(22050, 2, 6615));
    const std::string missing = dir / "2.wav";
    Queue(*run, missing, WavEntry(22050, 2, 6615));
    Queue(*run, Source("3.wav"), WavEntry(22050, 2, 6615));
    RunToEnd(run, context);

    const auto lines = run->Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back().Text, "The batch stopped after a failed file: 2 of 3 files not converted.");
    EXPECT_EQ(lines.back().Level, LogError);
    EXPECT_EQ(lines[lines.size() - 2].Text, "Converting status: ERROR.");
    EXPECT_EQ(lines[lines.size() - 2].Level, LogError);
    EXPECT_EQ(lines[lines.size() - 3].Text, "File Error: " + missing + " was not found.");
    EXPECT_EQ(lines[lines.size() - 3].Level, LogError);
    EXPECT_EQ(CountOf(run->Texts(), "Converting status: OK."), 1u);
    EXPECT_EQ(CountOf(run->Texts(), std::string(99, '-')), 2u);
    EXPECT_FALSE(fs::exists(dir / "out/3.wav"));
    EXPECT_EQ(run->Finished(), 0);
    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Failed});
    EXPECT_EQ(run->FilesConverted, 1);
    EXPECT_EQ(run->FilesFailed, 1);
    EXPECT_EQ(run->FilesCancelled, 0);
}

// With KeepGoing a failed file stops only itself: the files after it convert, each file
// is counted once, and the batch ends finished, its last line counting the failures.
struct KeepGoingCase {
    const char* Name;
    std::function<std::string(const std::string& dir)> Spoil; // spoils the second file, returns its error line
};

void PrintTo(const KeepGoingCase& c, std::ostream* os) { *os << c.Name; }

class BatchRunKeepGoing : public BatchRun, public ::testing::WithParamInterface<KeepGoingCase> {};

TEST_P(BatchRunKeepGoing, GoesOnPastTheFailedFile)
{
    ConversionSettings settings = WavSettings(dir / "out/");
    settings.KeepGoing = true;
    auto run = NewRun(settings);
    Queue(*run, Source("1.wav"), WavEntry(22050, 2, 6615));
    Queue(*run, Source("2.wav"), WavEntry(22050, 2, 6615));
    Queue(*run, Source("3.wav"), WavEntry(22050, 2, 6615));
    run->Tasks[1].DestPath = dir / "out/sub/2.wav";
    const std::string error = GetParam().Spoil(dir.Path().string());
    RunToEnd(run, context);

    const auto texts = run->Texts();
    EXPECT_EQ(CountOf(texts, error), 1u) << LogOf(*run);
    EXPECT_EQ(CountOf(texts, "Converting status: OK."), 2u) << LogOf(*run);
    EXPECT_TRUE(fs::exists(dir / "out/1.wav"));
    EXPECT_TRUE(fs::exists(dir / "out/3.wav"));
    EXPECT_EQ(run->Titles().back(), "Converting 3/3");
    EXPECT_TRUE(std::regex_match(texts.back(), std::regex(R"(Total time elapsed .*)"))) << LogOf(*run);
    EXPECT_EQ(run->Finished(), 1);
    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Finished});
    EXPECT_EQ(run->FilesConverted, 2);
    EXPECT_EQ(run->FilesFailed, 1);
    EXPECT_EQ(run->FinishedLine().Text, "Finished converting, 1 of 3 files failed.");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BatchRunKeepGoing,
    ::testing::Values(KeepGoingCase{"SourceGone",
                                    [](const std::string& d) {
                                        fs::remove(d + "/2.wav");
                                        return "File Error: " + d + "/2.wav was not found.";
                                    }},
                      KeepGoingCase{"FolderCannotBeMade",
                                    [](const std::string& d) {
                                        fs::create_directories(d + "/out");
                                        WriteBytes(d + "/out/sub", "a file in the way");
                                        return "Fail to create folder " + d + "/out/sub !";
                                    }}),
    [](const auto& info) { return std::string(info.param.Name); });

// A cancel ends a batch that goes on past failures all the same.
TEST_F(BatchRun, ACancelEndsABatchThatKeepsGoing)
{
    ConversionSettings settings = WavSettings(dir / "out/");
    settings.KeepGoing = true;
    auto run = NewRun(settings);
    Queue(*run, dir / "missing.wav", WavEntry(22050, 2, 6615));
    Queue(*run, Source("long.wav", 60.0, 44100), WavEntry(44100, 2, 60 * 44100));
    Queue(*run, Source("3.wav"), WavEntry(22050, 2, 6615));
    ASSERT_TRUE(StartBatch(run, context));
    ASSERT_TRUE(WaitUntil([&] { return !OutputInProgress(dir / "out/long.wav").empty(); }, std::chrono::seconds(20)));
    run->Cancel();
    ASSERT_TRUE(run->BatchThread.WaitFor(20000));

    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Cancelled});
    EXPECT_EQ(run->FilesFailed, 1);
    EXPECT_EQ(run->FilesCancelled, 1);
    EXPECT_EQ(run->FilesConverted, 0);
    EXPECT_FALSE(fs::exists(dir / "out/3.wav"));
    EXPECT_EQ(run->Texts().back(), "Converting status: ERROR.") << "a cancel is not a stop after a failure";
}

// A host whose progress hook does not return until released: the writer stalls in it,
// and the stages before it stop moving once the rings are full.
class StallingRun : public RecordingRun {
public:
    using RecordingRun::RecordingRun;
    std::atomic<bool> Held{true};

protected:
    void OnProgress(float file, float batch, bool wait) override
    {
        while (Held.load())
            Sleep(1);
        RecordingRun::OnProgress(file, batch, wait);
    }
};

// Two minutes at 8000 Hz mono decode at once into the ring; upsampled to 44100 Hz stereo
// MP3 they keep the effects and the encoder busy long after decoding has ended.
ConversionSettings Upsampled(const std::string& outFolder)
{
    ConversionSettings settings;
    settings.DesDir = outFolder;
    settings.Mp3Freq = 8;
    settings.LameChannel = 2;
    return settings;
}
constexpr std::int64_t UpsampledFrames = 120 * 8000;

TEST_F(BatchRun, AStageThatStopsMovingIsGivenUpWithAReason)
{
    auto run = std::make_shared<StallingRun>(Upsampled(dir / "out/"));
    run->BatchStartDelay = 0;
    run->WorkerWait = 300;
    Queue(*run, Source("slow.wav", 120.0, 8000, 1), WavEntry(8000, 1, UpsampledFrames));
    Queue(*run, Source("next.wav"), WavEntry(22050, 2, 6615));
    RunToEnd(run, context);

    // The writer may have begun the file; whatever it wrote is removed.
    auto lines = run->Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back().Text, "The batch stopped after a failed file: 2 of 2 files not converted.");
    lines.pop_back();
    EXPECT_EQ(lines.back().Text, "Converting status: ERROR.");
    lines.pop_back();
    if (lines.back().Level == LogWarning) {
        EXPECT_EQ(lines.back().Text, "The unfinished output file " + (dir / "out/slow.mp3") + " was removed.");
        lines.pop_back();
    }
    EXPECT_EQ(lines.back().Text, "The effects stage made no progress for 300 ms; the file was stopped.");
    EXPECT_EQ(lines.back().Level, LogError);
    EXPECT_FALSE(fs::exists(dir / "out/slow.mp3"));
    EXPECT_FALSE(fs::exists(dir / "out/next.mp3"));
    EXPECT_EQ(run->Finished(), 0);
    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Failed});
    // The given-up threads stop at their next look at Running once the host lets go.
    run->Held = false;
    EXPECT_TRUE(WorkerThread::WaitForAll(10000));
}

TEST_F(BatchRun, AStageThatKeepsMovingIsWaitedForHoweverLongItTakes)
{
    // Each stage takes far longer than the wait, but every look finds samples moved.
    auto run = NewRun(Upsampled(dir / "out/"));
    run->WorkerWait = 200;
    Queue(*run, Source("slow.wav", 120.0, 8000, 1), WavEntry(8000, 1, UpsampledFrames));
    Queue(*run, Source("next.wav"), WavEntry(22050, 2, 6615));
    RunToEnd(run, context);

    EXPECT_EQ(CountOf(run->Texts(), "Converting status: OK."), 2u) << LogOf(*run);
    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Finished});
    EXPECT_EQ(DecodeMp3WithTool(dir / "out/slow.mp3").Frames, 120 * 44100);
}

TEST_F(BatchRun, APauseOfAnyLengthDoesNotCountTowardTheWait)
{
    // Paused from the start: each file fits into the two rings, so decoding ends while
    // the writer idles and the batch waits on stages that cannot move.
    auto run = NewRun(WavSettings(dir / "out/"));
    run->WorkerWait = 300;
    constexpr std::int64_t frames = 20 * 44100;
    Queue(*run, Source("a.wav", 20.0, 44100), WavEntry(44100, 2, frames));
    Queue(*run, Source("b.wav", 20.0, 44100), WavEntry(44100, 2, frames));
    run->Paused.Set();
    ASSERT_TRUE(StartBatch(run, context));
    Sleep(1500);
    EXPECT_EQ(run->FileDone.load(), 0u);
    run->Paused.Clear();
    ASSERT_TRUE(run->BatchThread.WaitFor(60000));

    EXPECT_EQ(CountOf(run->Texts(), "Converting status: OK."), 2u) << LogOf(*run);
    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Finished});
    for (const char* name : {"out/a.wav", "out/b.wav"})
        EXPECT_EQ(ReadSoundFile(dir / name).Frames, frames) << name;
}

TEST_F(BatchRun, ABatchOnABusyContextOrRunIsRefused)
{
    // The first batch holds the context while it is paused.
    auto first = NewRun(WavSettings(dir / "out/"));
    Queue(*first, Source("a.wav", 5.0, 44100), WavEntry(44100, 2, 5 * 44100));
    first->Paused.Set();
    ASSERT_TRUE(StartBatch(first, context));

    auto second = NewRun(WavSettings(dir / "out2/"));
    Queue(*second, Source("b.wav"), WavEntry(22050, 2, 6615));
    EXPECT_FALSE(StartBatch(second, context));
    const auto lines = second->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text, "The previous batch has not ended yet; this batch was not started.");
    EXPECT_EQ(lines[0].Level, LogError);
    EXPECT_EQ(second->Ends(), std::vector<BatchEnd>{BatchEnd::Failed});
    EXPECT_FALSE(second->Running.IsSet());
    // A run whose own batch thread still lives is refused on any context, and its host
    // hears nothing of it: the reports are the running batch's.
    EXPECT_FALSE(StartBatch(first, std::make_shared<EngineContext>()));

    first->Paused.Clear();
    ASSERT_TRUE(first->BatchThread.WaitFor(30000));
    EXPECT_EQ(first->Ends(), std::vector<BatchEnd>{BatchEnd::Finished}) << LogOf(*first);
    EXPECT_EQ(CountOf(first->Texts(), "Converting status: OK."), 1u);
    EXPECT_FALSE(fs::exists(dir / "out2/b.wav"));

    auto third = NewRun(WavSettings(dir / "out2/"));
    Queue(*third, Source("b.wav"), WavEntry(22050, 2, 6615));
    RunToEnd(third, context);
    EXPECT_EQ(third->Ends(), std::vector<BatchEnd>{BatchEnd::Finished});
    EXPECT_TRUE(fs::exists(dir / "out2/b.wav"));
}

// An 8-bit PCM WAV file of any channel count, written by hand: libsndfile writes no more
// than 1024 channels. The samples are a ramp, so no two neighbours are alike.
std::string WideWavBytes(int channels, std::int64_t frames, int rate = 8000)
{
    const auto le = [](std::uint32_t value, int bytes) {
        std::string text;
        for (int i = 0; i < bytes; ++i)
            text += static_cast<char>((value >> (8 * i)) & 0xFF);
        return text;
    };
    const auto dataBytes = static_cast<std::uint32_t>(frames * channels);
    std::string wav = "RIFF" + le(36 + dataBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2)
                      + le(rate, 4) + le(rate * channels, 4) + le(channels, 2) + le(8, 2) + "data" + le(dataBytes, 4);
    for (std::uint32_t i = 0; i < dataBytes; ++i)
        wav += static_cast<char>(i * 7 % 251);
    return wav;
}

// Sources wide enough that one read block nearly fills the ring. libsndfile opens up to
// 1024 channels; wider ones must be refused with the reader's line.
class WideSources : public BatchRun, public ::testing::WithParamInterface<int> {};

TEST_P(WideSources, ConvertOrAreRefusedWithALineButNeverHang)
{
    const int channels = GetParam();
    // Just over a ring's worth, so the reader has to wait for room at least once.
    const std::int64_t frames = SampleRingCapacity / channels + 64;
    const std::string src = dir / "wide.wav";
    WriteBytes(src, WideWavBytes(channels, frames));
    auto run = NewRun(WavSettings(dir / "out/"));
    Queue(*run, src, WavEntry(8000, channels, frames));
    RunToEnd(run, context, 20000);

    const auto texts = run->Texts();
    if (channels > 1024 && CountOf(texts, "Error : could not open file : " + src) == 1) {
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2], "Converting status: ERROR.");
        EXPECT_EQ(texts.back(), "The batch stopped after a failed file: 1 of 1 files not converted.");
        return;
    }
    ASSERT_EQ(texts.back(), "Converting status: OK.") << LogOf(*run);
    const SoundFile out = ReadSoundFile(dir / "out/wide.wav");
    EXPECT_EQ(out.Channels, 2);
    EXPECT_EQ(out.Frames, frames);
}

INSTANTIATE_TEST_SUITE_P(AroundTheBlockBoundaries, WideSources,
                         ::testing::Values(255, 256, 257, 258, 259, 260, 261, 300, 384, 500, 512, 640, 768, 900,
                                           1000, 1020, 1023, 1024, 1025, 1100, 4096));

// A file that fails once its writer has begun leaves no output, which would pass for a
// whole one, and a warning says so; one that fails before anything was written leaves
// none either, without a word.
TEST_F(BatchRun, AFailedFilesOutputIsRemoved)
{
    auto run = NewRun(WavSettings(dir / "out/"));
    Queue(*run, Source("full.wav", 5.0), WavEntry(22050, 2, 110250));
    {
        FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.Active());
        RunToEnd(run, context);
    }
    const auto lines = run->Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 4].Text, "Output file write error");
    EXPECT_EQ(lines[lines.size() - 3].Text, "The unfinished output file " + (dir / "out/full.wav") + " was removed.");
    EXPECT_EQ(lines[lines.size() - 3].Level, LogWarning);
    EXPECT_EQ(lines[lines.size() - 2].Text, "Converting status: ERROR.");
    EXPECT_FALSE(fs::exists(dir / "out/full.wav"));

    auto missing = NewRun(WavSettings(dir / "out/"));
    Queue(*missing, dir / "missing.wav", WavEntry(22050, 2, 6615));
    RunToEnd(missing, context);
    EXPECT_EQ(missing->Texts().back(), "The batch stopped after a failed file: 1 of 1 files not converted.");
    for (const auto& line : missing->Lines())
        EXPECT_NE(line.Level, LogWarning) << line.Text;
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A long source, so that stopping happens in the middle of the file.
class BatchRunLong : public BatchRun {
protected:
    static constexpr int rate = 44100;
    static constexpr std::int64_t frames = 60LL * rate;
    // How long the batch may take to write its first samples.
    static constexpr std::chrono::seconds StartLimit{20};
    std::string src;
    void SetUp() override { src = Source("long.wav", 60.0, rate); }

    std::shared_ptr<RecordingRun> StartLong()
    {
        auto run = NewRun(WavSettings(dir / "out/"));
        Queue(*run, src, WavEntry(rate, 2, frames));
        EXPECT_TRUE(StartBatch(run, context));
        return run;
    }
};

TEST_F(BatchRunLong, CancelMidFileEndsEveryThreadAndLeavesAValidShorterFile)
{
    auto run = StartLong();
    WaitUntil([&] { return run->FileDone.load() > 0; }, StartLimit);
    run->Running.Clear();
    ASSERT_TRUE(run->BatchThread.WaitFor(15000));
    EXPECT_FALSE(run->EffectsThread.Alive());
    EXPECT_FALSE(run->EncoderThread.Alive());
    EXPECT_EQ(run->Texts().back(), "Converting status: ERROR.");
    EXPECT_EQ(run->Finished(), 0);
    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Cancelled});
    const SoundFile out = ReadSoundFile(dir / "out/long.wav");
    EXPECT_GT(out.Frames, 0);
    EXPECT_LT(out.Frames, frames);
}

TEST_F(BatchRunLong, CancelWhileTheChainWaitsOnAFullRing)
{
    auto run = StartLong();
    run->Paused.Set();
    // Paused writers let both rings fill, and the decoder and effects then wait on them.
    Sleep(1500);
    const std::uint64_t writtenWhilePaused = run->FileDone.load();
    run->Running.Clear();
    ASSERT_TRUE(run->BatchThread.WaitFor(15000));
    EXPECT_FALSE(run->EffectsThread.Alive());
    EXPECT_FALSE(run->EncoderThread.Alive());
    EXPECT_EQ(run->Texts().back(), "Converting status: ERROR.");
    const SoundFile out = ReadSoundFile(dir / "out/long.wav");
    EXPECT_EQ(static_cast<std::uint64_t>(out.Frames * out.Channels), writtenWhilePaused);
}

TEST_F(BatchRunLong, PauseStallsTheWriterAndResumeFinishesTheFile)
{
    auto run = StartLong();
    ASSERT_TRUE(WaitUntil([&] { return run->FileDone.load() > 0; }, StartLimit));
    run->Paused.Set();
    Sleep(300); // the block in progress completes
    const std::uint64_t paused = run->FileDone.load();
    const std::string written = OutputInProgress(dir / "out/long.wav");
    const std::uintmax_t size = fs::file_size(written);
    Sleep(500);
    // The pause caught the writer in the middle of the file and held it there.
    EXPECT_GT(paused, 0u);
    EXPECT_LT(paused, static_cast<std::uint64_t>(frames) * 2) << "the file ended before the pause";
    EXPECT_TRUE(run->BatchThread.Alive()) << "the batch ended while paused";
    EXPECT_EQ(run->FileDone.load(), paused);
    EXPECT_EQ(fs::file_size(written), size);
    run->Paused.Clear();
    ASSERT_TRUE(run->BatchThread.WaitFor(60000));
    EXPECT_EQ(run->Texts().back(), "Converting status: OK.");
    EXPECT_EQ(ReadSoundFile(dir / "out/long.wav").Frames, frames);
}

} // namespace
