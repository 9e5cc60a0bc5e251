// The window's batch with several files at once: worker processes started from this
// test program (its main answers --file-worker), the real engine in each.
#include "BatchHarness.h"
#include "ConvProg.h"
#include "LogList.h"
#include "MediaProbe.h"
#include "ParallelBatch.h"
#include "ProfileStore.h"
#include "QtPrinters.h"
#include "ScriptedTools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

using enum CConvProg::ControlId;

// The file workers of this process alive now, by process listing.
int WorkersAlive()
{
    int alive = 0;
    const std::string parent = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...: comm may hold blanks, the last ")" ends it.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid != parent)
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        alive += args.find("--file-worker") != std::string::npos ? 1 : 0;
    }
    return alive;
}

class WindowFilesAtOnce : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedTools tools;
    std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();
    ConversionSettings settings;

    WindowFilesAtOnce()
    {
        settings.DesDir = dir / "out/";
        settings.FilesAtOnce = 2;
        QSettings(ProfileOrganisation, ProfileApplication).remove("Position");
    }

    std::unique_ptr<CConvProg> Window(const std::vector<std::string>& sources)
    {
        auto window = std::make_unique<CConvProg>(settings, context);
        for (const std::string& path : sources) {
            const FileEntry entry = ProbeEntry(path, *context);
            BuildTask(window->Run(), entry.Folder, entry.Name, entry.Info);
        }
        window->Run().BatchStartDelay = 0;
        return window;
    }

    std::string Source(const std::string& name, double seconds, int rate = 22050, int channels = 2)
    {
        const std::string path = dir / name;
        fs::create_directories(fs::path(path).parent_path());
        WriteWav(path, rate, channels, static_cast<std::int64_t>(seconds * rate), Signal::Sweep);
        return path;
    }

    static QPushButton* Button(CConvProg& window, int id) { return qobject_cast<QPushButton*>(window.Control(id)); }

    static bool WaitFor(const std::function<bool()>& condition, int milliseconds = 30000)
    {
        return QTest::qWaitFor(condition, milliseconds);
    }

    // The log as the user reads it: level and text of every row, the timings left out.
    // Its rows are numbered one after another (a second batch goes on from the first's).
    static std::vector<std::string> Log(CConvProg& window)
    {
        const LogListModel& model = window.findChild<CLogList*>("1003")->Model();
        static const std::regex timing(R"(\d+\.\d\d secs, (overall )?speed \d+\.\d\dx)");
        std::vector<std::string> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            rows.push_back(std::to_string(model.Level(row)) + " "
                           + std::regex_replace(model.Text(row, LogListModel::Description).toStdString(), timing,
                                                "T"));
            if (row > 0) {
                EXPECT_EQ(model.Text(row, LogListModel::Number).toInt(),
                          model.Text(row - 1, LogListModel::Number).toInt() + 1);
            }
        }
        return rows;
    }

    // Runs the window's batch to its end; the most workers seen at once.
    int RunToTheEnd(CConvProg& window, CConvProg::State end = CConvProg::State::Finished)
    {
        int most = 0;
        window.show();
        EXPECT_TRUE(WaitFor([&] {
            most = std::max(most, WorkersAlive());
            return window.CurrentState() == end && !window.Run().BatchThread.Alive();
        }, 60000)) << static_cast<int>(window.CurrentState());
        QApplication::processEvents();
        return most;
    }
};

// The same outputs, bytes and log as one file after another: names chosen in queue
// order (clashing stems, an output that exists), sources of every rate and kind.
TEST_F(WindowFilesAtOnce, OutputsBytesAndLogAreThoseOfOneFileAfterAnother)
{
    settings.OutputFormat = 2;
    settings.LameBits = 9; // 128 kbit/s
    const std::vector<std::string> sources = {
        Source("a/song.wav", 3, 44100, 2),
        Source("b/song.wav", 0.3, 8000, 1),
        Source("c/song.wav", 2, 22050, 2),
        Source("voice.wav", 1, 16000, 1),
        [&] {
            const std::string mp3 = dir / "tune.mp3";
            WriteMp3(mp3, 44100, 2, 44100 * 2, Signal::Sweep, "-b 192");
            return mp3;
        }(),
        Source("d/song.wav", 0.5, 48000, 2),
    };
    fs::create_directories(dir / "out");
    WriteBytes(dir / "out/song.mp3", "not ours");

    std::map<std::string, std::string> outputs[2];
    std::vector<std::string> logs[2];
    std::string titles[2];
    for (const int filesAtOnce : {1, 2}) {
        const int round = filesAtOnce - 1;
        settings.FilesAtOnce = filesAtOnce;
        auto window = Window(sources);
        const int most = RunToTheEnd(*window);
        if (filesAtOnce == 1) {
            EXPECT_EQ(most, 0) << "one after another converts in the window's own process";
        } else {
            EXPECT_EQ(most, 2) << "two files at once, each in a worker";
        }
        outputs[round] = FileHashes(dir / "out");
        logs[round] = Log(*window);
        titles[round] = window->windowTitle().toStdString();
        for (const auto& [name, hash] : outputs[round])
            if (name != "song.mp3")
                fs::remove(dir / ("out/" + name));
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[0].size(), 7u); // six outputs beside the one that was there
    EXPECT_TRUE(outputs[0].count("song (5).mp3"));
    EXPECT_EQ(logs[1], logs[0]);
    ASSERT_FALSE(logs[0].empty());
    EXPECT_EQ(logs[0].back(), "0 Finished converting, all done");
    EXPECT_EQ(titles[1], "Finished Converting");
}

// The face shows the earliest unfinished file; Pause idles every worker, Resume lets
// them all go on, and the batch ends with every file whole.
TEST_F(WindowFilesAtOnce, PauseIdlesEveryWorkerAndTheFaceFollowsTheEarliestFile)
{
    settings.OutputFormat = 2; // MP3: the long files take seconds
    const std::vector<std::string> sources = {Source("short.wav", 0.5), Source("long1.wav", 120, 44100),
                                              Source("long2.wav", 120, 44100)};
    auto window = Window(sources);
    window->show();
    const auto size = [&](const char* name) {
        std::error_code error;
        const auto bytes = fs::file_size(OutputInProgress(dir / (std::string("out/") + name)), error);
        return error ? std::uintmax_t{0} : bytes;
    };
    // The short file ends beside the first long one, whose worker then takes the second:
    // the face moves on to the first long file and stays there.
    ASSERT_TRUE(WaitFor([&] { return size("long2.mp3") > 0; }));
    QTest::mouseClick(Button(*window, OutputFolderButton), Qt::LeftButton);
    ASSERT_EQ(window->CurrentState(), CConvProg::State::Paused);
    QTest::qWait(300); // every worker has heard
    EXPECT_EQ(window->windowTitle(), "Converting 2/3");
    EXPECT_EQ(window->Control(SourcePath)->property("text").toString().toStdString(), sources[1]);
    EXPECT_EQ(window->Control(DestinationPath)->property("text").toString().toStdString(), dir / "out/long1.mp3");
    EXPECT_EQ(WorkersAlive(), 2);
    const auto sizes = [&] { return size("long1.mp3") + size("long2.mp3"); };
    const auto held = sizes();
    QTest::qWait(800);
    EXPECT_EQ(sizes(), held) << "no worker writes while paused";

    QTest::mouseClick(Button(*window, OutputFolderButton), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return sizes() > held; }, 5000)) << "Resume lets them go on";
    RunToTheEnd(*window);
    const std::vector<std::string> log = Log(*window);
    EXPECT_EQ(std::count(log.begin(), log.end(), "0 Converting status: OK."), 3);
    EXPECT_EQ(window->windowTitle(), "Finished Converting");
    EXPECT_EQ(WorkersAlive(), 0);
}

// A failed file starts no other; the file converting beside it finishes; no finished
// message, the log says what the batch left.
TEST_F(WindowFilesAtOnce, AFailingMiddleFileLetsTheRunningOneFinishAndStartsNoOther)
{
    settings.OutputFormat = 2; // MP3: the first file takes seconds
    const std::string gone = Source("gone.wav", 0.5);
    auto window = Window({Source("first.wav", 60, 44100), gone, Source("third.wav", 0.5), Source("fourth.wav", 0.5)});
    fs::remove(gone);
    RunToTheEnd(*window, CConvProg::State::Stopped);
    EXPECT_NEAR(static_cast<double>(FramesDecodedByTool(dir / "out/first.mp3")), 60.0 * 44100, 44100 * 0.1)
        << "the running file finished whole";
    EXPECT_FALSE(fs::exists(dir / "out/gone.mp3"));
    EXPECT_FALSE(fs::exists(dir / "out/third.mp3"));
    EXPECT_FALSE(fs::exists(dir / "out/fourth.mp3"));
    EXPECT_EQ(window->Run().FilesConverted, 1);
    EXPECT_EQ(window->Run().FilesFailed, 1);
    EXPECT_EQ(window->windowTitle(), "Converting 2/4");
    const std::vector<std::string> log = Log(*window);
    ASSERT_GE(log.size(), 3u);
    EXPECT_NE(log[log.size() - 2].find("Converting status: ERROR."), std::string::npos);
    EXPECT_NE(log.back().find("The batch stopped after a failed file: 3 of 4 files not converted."), std::string::npos);
    for (const std::string& line : log)
        EXPECT_EQ(line.find("Finished converting"), std::string::npos);
    EXPECT_EQ(WorkersAlive(), 0);
}

// Cancel (Yes) and closing the window mid-batch end every worker within the bounded
// waits, paused or not: no worker process is left, nothing new starts.
TEST_F(WindowFilesAtOnce, CancelAndClosingMidBatchLeaveNoWorkerBehind)
{
    settings.OutputFormat = 2;
    for (const int moment : {0, 1, 2}) {
        SCOPED_TRACE(moment);
        const std::string sub = "round" + std::to_string(moment) + "/";
        settings.DesDir = dir / ("out" + sub);
        auto window = Window({Source(sub + "x.wav", 120, 44100), Source(sub + "y.wav", 120, 44100),
                              Source(sub + "z.wav", 1)});
        window->show();
        // Both long files being converted, each in its worker.
        ASSERT_TRUE(WaitFor([&] {
            return WorkersAlive() == 2 && !OutputInProgress(settings.DesDir + "x.mp3").empty()
                   && !OutputInProgress(settings.DesDir + "y.mp3").empty();
        }));
        QTest::qWait(100 + 150 * moment);
        if (moment == 1)
            QTest::mouseClick(Button(*window, OutputFolderButton), Qt::LeftButton); // paused first
        QElapsedTimer clock;
        clock.start();
        if (moment == 2) {
            window.reset(); // the window goes without the question: cancelled, detached
        } else {
            tools.Answers = {MessageAnswer::Yes};
            QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
            EXPECT_FALSE(window->isVisible());
            EXPECT_LT(clock.elapsed(), 3500);
        }
        EXPECT_TRUE(WaitUntil([] { return WorkersAlive() == 0; }, std::chrono::milliseconds(3000)))
            << WorkersAlive() << " workers left";
        EXPECT_FALSE(fs::exists(settings.DesDir + "z.mp3")) << "nothing new starts after a cancel";
        if (window) {
            EXPECT_TRUE(WaitUntil([&] { return !window->Run().BatchThread.Alive(); }));
            EXPECT_EQ(window->Run().FilesCancelled, 2);
        }
    }
}

// The pause before the first file stays as it is; the workers start during it, one
// after another, so the first files find them ready.
TEST_F(WindowFilesAtOnce, WorkersStartDuringThePauseBeforeTheFirstFile)
{
    constexpr int Pause = 2000;
    settings.OutputFormat = 1; // WAV
    auto window = Window({Source("a.wav", 0.5), Source("b.wav", 0.5), Source("c.wav", 0.5)});
    window->Run().BatchStartDelay = Pause;
    QElapsedTimer clock;
    clock.start();
    window->show();
    ASSERT_TRUE(WaitFor([] { return WorkersAlive() == 2; }, Pause));
    EXPECT_FALSE(fs::exists(dir / "out/a.wav")) << "no file before the pause is over";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "out/a.wav"); }));
    EXPECT_GE(clock.elapsed(), Pause);
    RunToTheEnd(*window);
    const std::vector<std::string> log = Log(*window);
    EXPECT_EQ(std::count(log.begin(), log.end(), "0 Converting status: OK."), 3);
    EXPECT_EQ(WorkersAlive(), 0);
}

// The cores rule: files at once never exceed the tasks nor, with the encoder threads
// each file is given, the cores; 0 means one per core.
TEST(FilesAtOnceFor, NeverMoreThanTheCoresHoldNorTheTasks)
{
    struct Case {
        int Asked;
        std::size_t Tasks;
        std::int32_t EncoderThreads;
        int Cores;
        int Expected;
    };
    const Case cases[] = {
        {0, 200, 0, 8, 8}, {0, 200, 0, 2, 2},  {1, 200, 0, 8, 1}, {3, 200, 0, 8, 3}, {0, 1, 0, 8, 1},
        {0, 3, 0, 8, 3},   {0, 200, 4, 8, 2},  {6, 200, 4, 8, 2}, {0, 200, 16, 8, 1}, {0, 200, 1, 8, 8},
        {-2, 200, 0, 4, 4}, {0, 0, 0, 4, 1},   {0, 200, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilesAtOnceFor(c.Asked, c.Tasks, c.EncoderThreads, c.Cores), c.Expected)
            << c.Asked << " asked, " << c.Tasks << " tasks, " << c.EncoderThreads << " encoder threads, " << c.Cores
            << " cores";
}

} // namespace
