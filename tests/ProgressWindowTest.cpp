/*
 * Drives the progress window CConvProg end to end. The fixture writes WAV sources into a temporary
 * folder, queues one task per source on the window's run and shows the window, while ScriptedTools
 * answers the window's questions and records the folders it opens. Some tests let the batch reach
 * Finished or Stopped and then check titles, button texts, clocks and the log. Others hold the
 * batch paused with ShowPaused and send ProgressEvents through Report, so that every figure shown
 * comes only from the test. Controls are found by their numeric ids through Control().
 */
#include "BatchHarness.h"
#include "ConvProg.h"
#include "EncoderLibrary.h"
#include "GuiChecks.h"
#include "ProfileStore.h"
#include "LogList.h"
#include "ProgressEvents.h"
#include "QtPrinters.h"
#include "Screenshot.h"
#include "ScriptedTools.h"
#include "Tick.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

using enum CConvProg::ControlId;

// Calls back for every event of one type that reaches an object.
class EventWatch : public QObject {
public:
    // Installs itself as an event filter on target, and the destructor removes it there, so target
    // must outlive the watch.
    EventWatch(QObject* target, QEvent::Type type, std::function<void()> seen)
        : target_(target), type_(type), seen_(std::move(seen))
    {
        target_->installEventFilter(this);
    }
    ~EventWatch() override { target_->removeEventFilter(this); }

protected:
    // Always returns false, so the watched event still reaches its target and is only observed.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == target_ && event->type() == type_)
            seen_();
        return false;
    }

private:
    QObject* target_;
    QEvent::Type type_;
    std::function<void()> seen_;
};

class ProgressWindow : public ::testing::Test {
protected:
    // Holds the sources and the output folder, because settings.DesDir points inside it.
    TempDir dir;
    // Tests fill Answers before any click or close that may ask a question, then read Messages and
    // Opened to see what was shown and which folders were opened.
    ScriptedTools tools;
    // Shared between the fixture and every window it builds.
    std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();
    ConversionSettings settings;

    ProgressWindow()
    {
        settings.OutputFormat = 1; // WAV: the quickest conversion
        settings.DesDir = dir / "out/";
        settings.FilesAtOnce = 1; // the window's own batch, one file after another
        // Every test starts from the window's own size and place.
        QSettings(ProfileOrganisation, ProfileApplication).remove("Position");
    }

    // A window with one task per source, queued as the main window queues them.
    std::unique_ptr<CConvProg> Window(const std::vector<std::string>& sources)
    {
        // The window receives settings here, so each test changes settings before it calls Window.
        auto window = std::make_unique<CConvProg>(settings, context);
        for (const std::string& path : sources) {
            // The header is read back so that the task's WAV entry carries the real rate, channels
            // and frame count. The source must exist at this point, which is why tests delete a
            // source only after Window returns.
            const SoundFile probe = ReadSoundFile(path);
            const auto [folder, name] = SplitPath(path);
            BuildTask(window->Run(), folder, name, WavEntry(probe.Rate, probe.Channels, probe.Frames));
        }
        return window;
    }

    // Writes a sweep of seconds * rate frames: the defaults give 0.5 * 22050 = 11025 stereo
    // frames.
    std::string Source(const std::string& name, double seconds = 0.5, int rate = 22050, int channels = 2)
    {
        const std::string path = dir / name;
        WriteWav(path, rate, channels, static_cast<std::int64_t>(seconds * rate), Signal::Sweep);
        return path;
    }

    // Reads a label's or a push button's text. Any other control type, or an id with no control,
    // gives an empty string.
    static QString Text(CConvProg& window, int id)
    {
        QWidget* control = window.Control(id);
        if (auto* label = qobject_cast<QLabel*>(control))
            return label->text();
        if (auto* button = qobject_cast<QPushButton*>(control))
            return button->text();
        return {};
    }

    static QPushButton* Button(CConvProg& window, int id)
    {
        return qobject_cast<QPushButton*>(window.Control(id));
    }

    // Keeps processing events while it waits, so reports queued by the batch thread are handled
    // meanwhile. It gives up after 20 s by default.
    static bool WaitFor(const std::function<bool()>& condition, int milliseconds = 20000)
    {
        return QTest::qWaitFor(condition, milliseconds);
    }

    // Shows the window with its batch paused at the start: Running stays set and no
    // report of the engine interferes with the reports a test sends itself.
    static void ShowPaused(CConvProg& window)
    {
        window.show();
        // The batch thread waits half a second before its first file: paused now, no
        // writer ever reports.
        QTest::mouseClick(Button(window, 1075), Qt::LeftButton);
        // A failing ASSERT here returns only from this helper, not from the calling test.
        ASSERT_TRUE(window.Run().Paused.IsSet());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    static void Report(CConvProg& window, float file, float batch)
    {
        // sendEvent delivers the event synchronously and does not take ownership, so a stack event
        // works and the texts can be read as soon as it returns.
        ProgressEvent event(file, batch);
        QApplication::sendEvent(&window, &event);
    }
};

TEST_F(ProgressWindow, EveryControlSitsAtItsTableRectangleUnderItsId)
{
    struct Control {
        int Id, X, Y, Width, Height;
    };
    // Rectangles in the window's own units, converted below through Units() for both the controls
    // and the window size.
    const Control table[] = {
        {1071, 7, 4, 354, 48},    {1073, 14, 20, 339, 10},  {1076, 24, 36, 20, 10},  {1080, 48, 36, 30, 10},
        {1078, 106, 36, 26, 10},  {1082, 134, 36, 27, 10},  {1085, 191, 36, 28, 10}, {1087, 222, 37, 33, 10},
        {1090, 283, 36, 17, 10},  {1088, 302, 37, 33, 10},  {1072, 7, 56, 354, 48},  {1074, 13, 72, 339, 10},
        {1077, 24, 88, 20, 10},   {1081, 48, 88, 30, 10},   {1079, 106, 88, 26, 10}, {1083, 134, 88, 27, 10},
        {1084, 191, 88, 28, 10},  {1086, 222, 89, 33, 10},  {1089, 283, 88, 17, 10}, {1091, 302, 89, 33, 10},
        {1094, 9, 110, 34, 10},   {1092, 62, 110, 298, 10}, {1095, 9, 127, 43, 10},  {1093, 62, 127, 298, 10},
        {1003, 3, 144, 362, 105}, {1096, 75, 255, 48, 13},  {1075, 159, 255, 48, 13}, {2, 243, 255, 48, 13},
    };
    CConvProg window(settings, context);
    EXPECT_EQ(window.size(), window.Units().Size(367, 273));
    for (const Control& c : table) {
        QWidget* control = window.Control(c.Id);
        ASSERT_NE(control, nullptr) << c.Id;
        const QRect expected = window.Units().Rect(c.X, c.Y, c.Width, c.Height);
        // A label may only have grown to its text, along its line.
        const QRect actual = control->geometry();
        // Labels may be wider than in the table when their text needs the room. Even then they
        // must contain the table rectangle and keep its top and height. Every other control must
        // match exactly.
        EXPECT_TRUE(actual == expected || (qobject_cast<QLabel*>(control) && actual.contains(expected)
                                           && actual.top() == expected.top() && actual.height() == expected.height()))
            << c.Id;
    }
}

TEST_F(ProgressWindow, ControlsFollowTheWindowAsAnchored)
{
    // A 20 s source at 44100 Hz, long enough that the batch cannot end while the test resizes.
    auto window = Window({Source("anchor.wav", 20, 44100)});
    ShowPaused(*window);
    std::map<int, QRect> before;
    for (int id : {LogList, FileGroup, FileBar, SourcePath, SourceLabel, DestinationLabel, ClearButton,
                   OutputFolderButton, CancelButton, FilePercent, FileLeft})
        before[id] = window->Control(id)->geometry();
    window->setGeometry(window->geometry().adjusted(0, 0, 100, 60));
    // Waits until the log has taken the extra 60 pixels, because the controls move only after the
    // resize has been handled.
    ASSERT_TRUE(WaitFor([&] { return window->Control(LogList)->height() == before[LogList].height() + 60; }, 5000));

    const auto at = [&](int id) { return window->Control(id)->geometry(); };
    EXPECT_EQ(at(LogList), before[LogList].adjusted(0, 0, 100, 60)) << "the log stretches both ways";
    for (int id : {FileGroup, FileBar, SourcePath})
        EXPECT_EQ(at(id), before[id].adjusted(0, 0, 100, 0)) << id << " stretches across";
    for (int id : {SourceLabel, DestinationLabel})
        EXPECT_EQ(at(id), before[id]) << id << " is not anchored";
    for (int id : {ClearButton, OutputFolderButton, CancelButton, FilePercent, FileLeft}) {
        // Compares each centre as a fraction of the window width, using the width before the
        // resize (now minus 100). A centre at 150 of 300 must end near 200 of 400.
        const double centreBefore = before[id].center().x() / double(window->width() - 100);
        const double centreAfter = at(id).center().x() / double(window->width());
        EXPECT_NEAR(centreAfter, centreBefore, 0.01) << id << " keeps its place across";
        EXPECT_EQ(at(id).width(), before[id].width()) << id;
    }
    for (int id : {ClearButton, OutputFolderButton, CancelButton})
        EXPECT_EQ(at(id).top(), before[id].top() + 60) << id << " moves down with the bottom";
    EXPECT_EQ(at(FilePercent).top(), before[FilePercent].top()) << "the statics stay on their line";

    // Cancel asks while the batch runs; answering Yes ends the batch before the test returns.
    tools.Answers = {MessageAnswer::Yes};
    QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
}

TEST_F(ProgressWindow, OpensRunsAndFinishesWithTheTextsOfEachState)
{
    auto window = Window({Source("a.wav"), Source("b.wav")});
    // Removes the half-second wait before the first file, so the batch starts at once.
    window->Run().BatchStartDelay = 0;
    // Before show the window is in Opening, with an empty title and the running texts on its
    // buttons.
    EXPECT_EQ(window->CurrentState(), CConvProg::State::Opening);
    EXPECT_EQ(window->windowTitle(), "");
    EXPECT_EQ(Text(*window, OutputFolderButton), "Pause");
    EXPECT_EQ(Text(*window, CancelButton), "Cancel");

    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->CurrentState() == CConvProg::State::Finished; }));
    EXPECT_EQ(window->windowTitle(), "Finished Converting");
    EXPECT_EQ(Text(*window, OutputFolderButton), "Open Dir");
    EXPECT_EQ(Text(*window, CancelButton), "Finish");
    EXPECT_TRUE(Button(*window, OutputFolderButton)->isEnabled());
    for (int id : {FilePercent, BatchPercent})
        EXPECT_EQ(Text(*window, id), "100.00%") << id;
    for (int id : {FileLeft, BatchLeft})
        EXPECT_EQ(Text(*window, id), "00:00:00") << id;
    EXPECT_EQ(qobject_cast<QProgressBar*>(window->Control(FileBar))->value(), 100);
    EXPECT_EQ(qobject_cast<QProgressBar*>(window->Control(BatchBar))->value(), 100);
    // After the batch both path labels show the last file, with its output under DesDir.
    EXPECT_EQ(Text(*window, SourcePath).toStdString(), dir / "b.wav");
    EXPECT_EQ(Text(*window, DestinationPath).toStdString(), dir / "out/b.wav");

    CLogList* log = window->findChild<CLogList*>(QString::number(LogList));
    ASSERT_NE(log, nullptr);
    const int rows = log->Model().rowCount();
    ASSERT_GE(rows, 2);
    // The last two log lines are the total time and the closing line.
    EXPECT_EQ(log->Model().Text(rows - 1, LogListModel::Description), "Finished converting, all done");
    EXPECT_TRUE(log->Model().Text(rows - 2, LogListModel::Description).startsWith("Total time elapsed"));
    EXPECT_TRUE(fs::exists(dir / "out/a.wav"));

    // Finish closes without a question.
    QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // Finish asks no question, so nothing is recorded.
    EXPECT_TRUE(tools.Messages.empty());
}

TEST_F(ProgressWindow, PercentagesBarsAndTimesFollowTheReports)
{
    auto window = Window({Source("long.wav", 30)});
    ShowPaused(*window);
    ConversionRun& run = window->Run();

    struct Case {
        float File, Batch;
        const char *FileText, *BatchText;
        int FileBar, BatchBar;
    };
    // The texts are rounded to two decimals, with a leading space below 10. Values above 100 and
    // NaN show 100.00%. The bars take the integer part, so 12.345 gives 12 and 99.99 gives 99.
    const Case cases[] = {
        {0.0f, 0.0f, " 0.00%", " 0.00%", 0, 0},
        {12.345f, 6.5f, "12.35%", " 6.50%", 12, 6},
        {103.7f, NAN, "100.00%", "100.00%", 100, 100},
        {NAN, 250.0f, "100.00%", "100.00%", 100, 100},
        {99.99f, 99.99f, "99.99%", "99.99%", 99, 99},
    };
    for (const Case& c : cases) {
        Report(*window, c.File, c.Batch);
        EXPECT_EQ(Text(*window, FilePercent), c.FileText) << c.File;
        EXPECT_EQ(Text(*window, BatchPercent), c.BatchText) << c.Batch;
        EXPECT_EQ(qobject_cast<QProgressBar*>(window->Control(FileBar))->value(), c.FileBar);
        EXPECT_EQ(qobject_cast<QProgressBar*>(window->Control(BatchBar))->value(), c.BatchBar);
    }

    // Times and speeds change on every tenth report only, and not in a file's first 0.1 s.
    while (ProgressMessageCount % 10 != 8)
        Report(*window, 1.0f, 1.0f);
    const std::uint32_t now = GetTickCount();
    // The file started 30 s ago and the batch 60 s ago by the tick clock, so the elapsed clocks
    // read 00:00:30 and 00:01:00.
    run.FileStartTick = now - 30000;
    run.BatchStartTick = now - 60000;
    run.FileSeconds = 60.0f;   // 2x over 30 s
    run.OverallSeconds = 30.0f; // 0.5x over 60 s
    Report(*window, 50.0f, 25.0f); // the ninth: no times yet
    EXPECT_EQ(Text(*window, FileElapsed), "00:00:00");
    Report(*window, 50.0f, 25.0f); // the tenth
    EXPECT_EQ(Text(*window, FileElapsed), "00:00:30");
    EXPECT_EQ(Text(*window, FileLeft), "00:00:30") << "p = 50 after 30 s leaves 30 s";
    EXPECT_EQ(Text(*window, BatchElapsed), "00:01:00");
    // 25 percent after 60 s means 240 s in all, so 180 s are left.
    EXPECT_EQ(Text(*window, BatchLeft), "00:03:00");
    EXPECT_EQ(Text(*window, FileSpeed), "  2.00x");
    EXPECT_EQ(Text(*window, BatchSpeed), "  0.50x");

    // While p is 0 the file's time left keeps its text; the rest still updates.
    run.FileStartTick = GetTickCount() - 45000;
    // Ten reports always include one tenth report, whatever the count has reached.
    for (int i = 0; i < 10; ++i)
        Report(*window, 0.0f, 25.0f);
    EXPECT_EQ(Text(*window, FileLeft), "00:00:30");
    EXPECT_EQ(Text(*window, FileElapsed), "00:00:45");

    // In a file's first 0.1 s its clocks keep their texts; the batch's go on.
    run.FileStartTick = GetTickCount();
    run.BatchStartTick = GetTickCount() - 90000;
    for (int i = 0; i < 10; ++i)
        Report(*window, 80.0f, 80.0f);
    EXPECT_EQ(Text(*window, FileElapsed), "00:00:45");
    EXPECT_EQ(Text(*window, FileLeft), "00:00:30");
    // The speed keeps its last value, 60 s of audio over 45 s.
    EXPECT_EQ(Text(*window, FileSpeed), "  1.33x");
    EXPECT_EQ(Text(*window, FilePercent), "80.00%");
    EXPECT_EQ(Text(*window, BatchElapsed), "00:01:30");
    // The batch is 80 percent done after 90 s, so it lasts 112.5 s in all. That leaves 22.5 s,
    // which is truncated to 22. Its speed is 30 s of audio over 90 s, which gives 0.33x.
    EXPECT_EQ(Text(*window, BatchLeft), "00:00:22");
    EXPECT_EQ(Text(*window, BatchSpeed), "  0.33x");

    // Reports after the batch stopped only free their payload.
    tools.Answers = {MessageAnswer::Yes};
    QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
    const unsigned count = ProgressMessageCount;
    Report(*window, 10.0f, 10.0f);
    // The count does not move, because a report after the stop is not counted as a progress
    // message.
    EXPECT_EQ(ProgressMessageCount, count);
    EXPECT_EQ(Text(*window, FilePercent), "80.00%");
}

// Files converted in less than a tenth of a second each: the batch's clocks still move,
// and keep their figures once it has finished.
// Reports come faster than a window can usefully paint them: while the batch runs the
// window paints at a steady rate, yet the last report always reaches the screen.
TEST_F(ProgressWindow, ReportsArePaintedAtASteadyRateAndTheLastOneAlways)
{
    auto window = Window({Source("long.wav", 30)});
    ShowPaused(*window);
    QWidget* percent = window->Control(FilePercent);
    int paints = 0;
    QElapsedTimer sinceLastPaint;
    sinceLastPaint.start();
    // Each paint of the file percentage label is counted and restarts sinceLastPaint.
    EventWatch watch(percent, QEvent::Paint, [&] {
        ++paints;
        sinceLastPaint.start();
    });
    QElapsedTimer clock, sinceLastReport;
    clock.start();
    // Sixty reports, each followed by event processing and a short wait, so that paints can happen
    // between them.
    for (int i = 1; i <= 60; ++i) {
        Report(*window, static_cast<float>(i), 0.0f);
        sinceLastReport.start();
        QApplication::processEvents();
        QTest::qWait(1);
    }
    const qint64 elapsed = clock.elapsed();
    // At most one paint per 40 ms plus two. A run of 100 ms allows 100 / 40 + 2 = 4 paints.
    EXPECT_LE(paints, elapsed / 40 + 2) << "in " << elapsed << " ms";
    // Passes once a paint has followed the last report, meaning the final value reached the screen
    // even when it fell between two paint slots.
    ASSERT_TRUE(WaitFor([&] { return sinceLastPaint.elapsed() < sinceLastReport.elapsed(); }, 1000))
        << "the last report was never painted";
    EXPECT_EQ(Text(*window, FilePercent), "60.00%");
}

TEST_F(ProgressWindow, TheBatchClocksMoveThroughManyShortFiles)
{
    std::vector<std::string> sources;
    // 500 mono sources of 0.2 s at 8000 Hz, each converted far faster than the 0.1 s a file's
    // clocks need before they move.
    for (int i = 0; i < 500; ++i)
        sources.push_back(Source("short" + std::to_string(i) + ".wav", 0.2, 8000, 1));
    settings.OutputFormat = 2; // MP3: a few milliseconds a file, so the batch lasts seconds
    auto window = Window(sources);
    window->Run().BatchStartDelay = 0;
    QElapsedTimer batch;
    batch.start();
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->CurrentState() == CConvProg::State::Finished; }, 60000));
    EXPECT_EQ(Text(*window, FileElapsed), "00:00:00") << "no file took a tenth of a second";
    EXPECT_NE(Text(*window, BatchSpeed), "  0.00x");
    // Checked only when the batch took 1.5 s or more, because a shorter batch may rightly truncate
    // to 00:00:00.
    if (batch.elapsed() >= 1500) {
        EXPECT_NE(Text(*window, BatchElapsed), "00:00:00") << batch.elapsed() << " ms";
    }
    // A finished batch has nothing left.
    EXPECT_EQ(Text(*window, BatchLeft), "00:00:00");
}

TEST_F(ProgressWindow, PauseResumeAndCancelAnsweredNoLetTheBatchGoOn)
{
    auto window = Window({Source("p.wav", 20, 44100), Source("q.wav")});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QPushButton* pause = Button(*window, OutputFolderButton);

    // Before the batch finishes this button pauses and resumes; it does not open a folder.
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(pause->text(), "Resume");
    EXPECT_EQ(window->CurrentState(), CConvProg::State::Paused);
    EXPECT_TRUE(window->Run().Paused.IsSet());
    // Gives a folder opening time to be recorded, if one had been started by the click.
    QTest::qWait(300);
    EXPECT_TRUE(tools.Opened.empty()) << "no folder opens while the batch runs";

    // The question pauses the writers while it is up; No leaves the pause as it was.
    bool pausedWhileAsking = false;
    CConvProg::State stateWhileAsking{};
    // WhileShown runs while the question is up, so it records the pause flag and the state at that
    // moment.
    tools.WhileShown = [&](const ScriptedTools::Message&) {
        pausedWhileAsking = window->Run().Paused.IsSet();
        stateWhileAsking = window->CurrentState();
    };
    tools.Answers = {MessageAnswer::No};
    QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
    ASSERT_EQ(tools.Messages.size(), 1u);
    EXPECT_EQ(tools.Messages[0].Text, "Do You Want to Cancel?");
    EXPECT_EQ(tools.Messages[0].Buttons, MessageButtons::YesNo);
    EXPECT_EQ(tools.Messages[0].Icon, MessageIcon::None);
    EXPECT_TRUE(pausedWhileAsking);
    EXPECT_EQ(stateWhileAsking, CConvProg::State::Asking);
    // No restores the pause as it was before the question, and here it was already paused.
    EXPECT_TRUE(window->Run().Paused.IsSet());

    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_FALSE(window->Run().Paused.IsSet());

    // Running, No again: the batch goes on from where it was held and finishes.
    tools.Answers = {MessageAnswer::No};
    QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
    // The batch was running before this question, so No lifts the pause that the question set.
    EXPECT_FALSE(window->Run().Paused.IsSet());
    ASSERT_TRUE(WaitFor([&] { return window->CurrentState() == CConvProg::State::Finished; }));
    // All 20 * 44100 = 882000 frames of the first source were written despite the pause and both
    // questions.
    EXPECT_EQ(ReadSoundFile(dir / "out/p.wav").Frames, 20 * 44100);
    EXPECT_TRUE(fs::exists(dir / "out/q.wav"));

    QTest::mouseClick(pause, Qt::LeftButton); // now Open Dir
    ASSERT_EQ(tools.Opened.size(), 1u);
    // The output folder, with the trailing slash as in DesDir.
    EXPECT_EQ(tools.Opened[0], QUrl::fromLocalFile(QString::fromStdString(dir / "out/")));
    EXPECT_TRUE(window->isVisible()) << "Open Dir leaves the window open";
}

TEST_F(ProgressWindow, CancelAnsweredYesAbortsAndClosesWithinTheBoundedWaits)
{
    auto window = Window({Source("c.wav", 30, 44100), Source("d.wav")});
    window->show();
    // Waits for this title so that the first file is being converted when Cancel is pressed.
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "Converting 1/2"; }));

    QString titleWhileAborting;
    bool buttonsOff = false;
    tools.Answers = {MessageAnswer::Yes};
    // Records the title, and whether both buttons were disabled, at each change of the title.
    QObject::connect(window.get(), &QWidget::windowTitleChanged, [&](const QString& title) {
        titleWhileAborting = title;
        buttonsOff = !Button(*window, OutputFolderButton)->isEnabled() && !Button(*window, CancelButton)->isEnabled();
    });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
    // Cancel returns within 3.5 s even though the batch was in the middle of a 30 s file.
    EXPECT_LT(clock.elapsed(), 3500);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(titleWhileAborting, "Aborting, Please Wait...");
    EXPECT_TRUE(buttonsOff);
    EXPECT_FALSE(fs::exists(dir / "out/d.wav")) << "nothing new starts after a cancel";
    // The window still exists here, and its batch thread must end by itself.
    EXPECT_TRUE(WaitUntil([&] { return !window->Run().BatchThread.Alive(); }));
}

TEST_F(ProgressWindow, CancelClosesWithinTheBoundedWaitsWhileAStageIsHeldUp)
{
    // Uses an encoder library that holds up one chunk. The path is reset at the end so that later
    // tests get the usual encoder.
    SetEncoderLibraryPath(ORLENZA_TEST_ENCODER_STALLING);
    settings.OutputFormat = 2;
    settings.EncoderThreads = 1; // one stream, held up once
    auto window = Window({Source("held.wav", 20, 44100)});
    window->show();
    // The encoder is held up in its tenth chunk for four seconds.
    ASSERT_TRUE(WaitFor([&] { return window->Run().FileDone > 0; }));
    QTest::qWait(200);
    tools.Answers = {MessageAnswer::Yes};
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
    const qint64 closedAfter = clock.elapsed();
    EXPECT_FALSE(window->isVisible());
    EXPECT_LT(closedAfter, 3500) << "three waits of at most a second each";
    EXPECT_GE(closedAfter, 900) << "the encoder was indeed held up";
    // Destroys the window while the engine still holds the run it was given.
    window.reset(); // the window goes while the engine still holds its run
    // Up to 15 s for every worker, including the held-up encoder, to end.
    EXPECT_TRUE(WorkerThread::WaitForAll(15000)) << "the held-up stage ends by itself";
    SetEncoderLibraryPath({});
}

TEST_F(ProgressWindow, AFailedFileStopsTheBatchAndTheFirstButtonOpensTheFolder)
{
    const std::string gone = Source("gone.wav");
    auto window = Window({gone, Source("after.wav")});
    // Removed after Window has read its header, so the task exists but its conversion fails.
    fs::remove(gone);
    window->Run().BatchStartDelay = 0;
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->CurrentState() == CConvProg::State::Stopped; }));
    // The thread has ended; processEvents then delivers the reports it queued before ending.
    ASSERT_TRUE(WaitFor([&] { return !window->Run().BatchThread.Alive(); }));
    QApplication::processEvents();
    // A stopped batch keeps the title and button texts it had while running.
    EXPECT_EQ(window->windowTitle(), "Converting 1/2");
    EXPECT_EQ(Text(*window, OutputFolderButton), "Pause");
    EXPECT_EQ(Text(*window, CancelButton), "Cancel");
    EXPECT_FALSE(fs::exists(dir / "out/after.wav"));
    // The log's last line says that the batch has ended, and what it left.
    CLogList* log = window->findChild<CLogList*>("1003");
    ASSERT_NE(log, nullptr);
    const int rows = log->Model().rowCount();
    EXPECT_EQ(log->Model().Text(rows - 1, LogListModel::Description),
              "The batch stopped after a failed file: 2 of 2 files not converted.");
    EXPECT_EQ(log->Model().Level(rows - 1), LogError);
    EXPECT_EQ(log->Model().Text(rows - 2, LogListModel::Description), "Converting status: ERROR.");

    // In Stopped this button opens the folder even though it still reads Pause.
    QTest::mouseClick(Button(*window, OutputFolderButton), Qt::LeftButton);
    EXPECT_EQ(tools.Opened.size(), 1u);
    QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(tools.Messages.empty()) << "closes at once, without a question";
}

// Open Dir opens the output folder, unless outputs went next to their sources: then the
// folder the batch's last output went to.
TEST_F(ProgressWindow, OpenDirOpensWhereTheLastOutputWentWhenOutputsGoNextToTheirSources)
{
    const struct {
        const char* Name;
        std::int16_t Placement;
        const char* Opened;
    } cases[] = {
        {"in the output folder", PlaceInFolder, "out/"},
        {"keeping the tree", PlaceKeepingTree, "out/"},
        {"next to the sources", PlaceNextToSource, "second/"},
    };
    for (const auto& c : cases) {
        settings.Placement = c.Placement;
        tools.Opened.clear();
        // Writes the source again on each pass, because the previous pass deleted it.
        const std::string gone = Source("gone.wav");
        auto window = Window({gone});
        fs::remove(gone);
        window->Run().BatchStartDelay = 0;
        window->show();
        ASSERT_TRUE(WaitFor([&] { return window->CurrentState() == CConvProg::State::Stopped; })) << c.Name;
        ASSERT_TRUE(WaitFor([&] { return !window->Run().BatchThread.Alive(); }));
        QApplication::processEvents();
        // Two more outputs named, as a batch of several names them.
        for (const std::string folder : {"first/", "second/"}) {
            PathsEvent paths(QString::fromStdString(dir / (folder + "song.flac")),
                             QString::fromStdString(dir / (folder + "song.wav")));
            QApplication::sendEvent(window.get(), &paths);
        }
        // Only the next-to-source placement opens the last output's folder; the other two open
        // DesDir.
        QTest::mouseClick(Button(*window, OutputFolderButton), Qt::LeftButton);
        ASSERT_EQ(tools.Opened.size(), 1u) << c.Name;
        EXPECT_EQ(tools.Opened[0], QUrl::fromLocalFile(QString::fromStdString(dir / c.Opened))) << c.Name;
        // The batch has stopped, so Cancel closes at once and the next case starts with a new
        // window.
        QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
    }
}

// With "go on past a failed file" the batch converts every file it can and ends
// finished, its last line counting the files that failed.
TEST_F(ProgressWindow, KeepGoingPastAFailedFileEndsFinishedCountingTheFailures)
{
    settings.KeepGoing = true;
    const std::string gone = Source("gone.wav");
    // The missing source sits between two good ones, so a file is converted after the failure.
    auto window = Window({Source("first.wav"), gone, Source("after.wav")});
    fs::remove(gone);
    window->Run().BatchStartDelay = 0;
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->CurrentState() == CConvProg::State::Finished; }));
    EXPECT_EQ(window->windowTitle(), "Finished Converting");
    EXPECT_EQ(Text(*window, 1075), "Open Dir");
    EXPECT_EQ(Text(*window, 2), "Finish");
    EXPECT_TRUE(fs::exists(dir / "out/first.wav"));
    EXPECT_TRUE(fs::exists(dir / "out/after.wav"));

    CLogList* log = window->findChild<CLogList*>("1003");
    ASSERT_NE(log, nullptr);
    const int rows = log->Model().rowCount();
    // The batch ends as Finished, yet this last line is logged at error level and counts the
    // failures.
    EXPECT_EQ(log->Model().Text(rows - 1, LogListModel::Description), "Finished converting, 1 of 3 files failed.");
    EXPECT_EQ(log->Model().Level(rows - 1), LogError);
    int errors = 0;
    for (int row = 0; row < rows; ++row)
        errors += log->Model().Text(row, LogListModel::Description) == "Converting status: ERROR." ? 1 : 0;
    EXPECT_EQ(errors, 1);

    // Control 2 is the Cancel button, which reads Finish now.
    QTest::mouseClick(Button(*window, 2), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(tools.Messages.empty());
}

TEST_F(ProgressWindow, EscapeEnterAndTheCloseBox)
{
    auto window = Window({Source("e.wav", 20, 44100)});
    ShowPaused(*window);
    // Escape, Return and Enter are pressed on the Cancel button, the pause button and the log in
    // turn. None of them presses a button or closes the window.
    for (int id : {CancelButton, OutputFolderButton, LogList}) {
        QWidget* focus = window->Control(id);
        focus->setFocus();
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(focus, key);
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(tools.Messages.empty()) << "no button was pressed";
    // Resume is left over from ShowPaused; no key changed it.
    EXPECT_EQ(Text(*window, OutputFolderButton), "Resume");

    // The close box asks like Cancel while the batch runs...
    tools.Answers = {MessageAnswer::No};
    // The batch is still running, so closing asks the question, and No keeps the window open.
    window->close();
    EXPECT_EQ(tools.Messages.size(), 1u);
    EXPECT_TRUE(window->isVisible());
    // ...and closes at once once it has stopped.
    tools.Answers = {MessageAnswer::Yes};
    window->close();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ProgressWindow, ASecondBatchContinuesTheCountsOfTheFirst)
{
    std::unique_ptr<CConvProg> first = Window({Source("f.wav")});
    first->Run().BatchStartDelay = 0;
    first->show();
    ASSERT_TRUE(WaitFor([&] { return first->CurrentState() == CConvProg::State::Finished; }));
    // ProgressMessageCount and LogLineNumber are global and survive the window, so the second
    // batch counts on from these values.
    const unsigned count = ProgressMessageCount;
    const int lines = LogLineNumber;
    EXPECT_GT(count, 0u);
    // done(0) closes the finished window, and reset then destroys it.
    first->done(0);
    first.reset();

    auto second = Window({Source("g.wav")});
    second->Run().BatchStartDelay = 0;
    second->show();
    ASSERT_TRUE(WaitFor([&] { return second->CurrentState() == CConvProg::State::Finished; }));
    EXPECT_GT(ProgressMessageCount, count);
    CLogList* log = second->findChild<CLogList*>(QString::number(LogList));
    // The first row of the new log is numbered one past the last line of the first log, with three
    // digits and a trailing space: after 12 lines it is "013 ".
    EXPECT_EQ(log->Model().Text(0, LogListModel::Number), QString::asprintf("%03d ", lines + 1));
}

TEST_F(ProgressWindow, PlacementComesBackWhenReopened)
{
    QRect placed;
    {
        auto window = Window({Source("h.wav", 20, 44100)});
        ShowPaused(*window);
        // Grows the window by 120 by 80, then waits until the resize has been applied.
        window->setGeometry(window->geometry().adjusted(0, 0, 120, 80));
        ASSERT_TRUE(WaitFor([&] { return window->width() > 400; }));
        placed = window->geometry();
        tools.Answers = {MessageAnswer::Yes};
        QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
    }
    auto again = Window({Source("i.wav", 20, 44100)});
    ShowPaused(*again);
    // The fixture cleared the saved placement when it was built, so the place saved by the first
    // window is what the second one opens at.
    EXPECT_EQ(again->geometry(), placed);
    tools.Answers = {MessageAnswer::Yes};
    QTest::mouseClick(Button(*again, CancelButton), Qt::LeftButton);
}

TEST_F(ProgressWindow, EveryTextFitsAndNothingOverlapsAtOneAndTwiceTheSize)
{
    auto window = Window({Source("fit.wav", 20, 44100)});
    ShowPaused(*window);
    // The texts as they open, then the longest each static receives: a speed of a
    // thousand times and more, and a clock past a hundred hours.
    const std::map<int, QString> longest = {
        {FilePercent, "100.00%"},    {BatchPercent, "100.00%"},  {FileSpeed, " 9999.99x"},
        {BatchSpeed, " 9999.99x"},   {FileElapsed, "999:59:59"}, {FileLeft, "999:59:59"},
        {BatchElapsed, "999:59:59"}, {BatchLeft, "999:59:59"},
    };
    // The two path labels are passed by object name, the number of each id.
    const std::set<QString> paths = {QString::number(SourcePath), QString::number(DestinationPath)};
    // The outer loop runs first with the opening texts and then with the longest ones. The inner
    // loop checks at the current size and doubles the window, then checks at twice the size and
    // halves it back.
    for (int texts = 0; texts < 2; ++texts) {
        for (int round = 0; round < 2; ++round) {
            const auto problems = LayoutProblems(*window, paths);
            EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
            window->resize(window->size() * (round == 0 ? 2.0 : 0.5));
            // Gives the resize time to be laid out before the next check.
            QTest::qWait(20);
        }
        for (const auto& [id, text] : longest)
            qobject_cast<QLabel*>(window->Control(id))->setText(text);
    }
    // The screenshot is taken with the longest texts, at the original size.
    SaveScreenshot(*window, "progress-longest-texts");
    tools.Answers = {MessageAnswer::Yes};
    QTest::mouseClick(Button(*window, CancelButton), Qt::LeftButton);
}

TEST_F(ProgressWindow, Screenshots)
{
    // A long, narrow source made into 320 kbit/s stereo MP3 at 44100 Hz by a single
    // encoder: slow enough to be caught half way, once the clocks have moved.
    settings.OutputFormat = 2;
    settings.EncoderThreads = 1;
    settings.LameBits = 16;   // 320 kbit/s
    settings.LameChannel = 2; // stereo
    settings.Mp3Freq = 8;     // 44100 Hz
    // The first source is the short default; the second lasts 1800 s at 8000 Hz mono, so it is
    // still running when the screenshot is taken.
    auto window = Window({Source("first.wav"), Source("second.wav", 1800, 8000, 1)});
    window->show();
    // Waits for the second file, with the batch at least 30 percent done and its elapsed clock and
    // file speed moved off zero.
    ASSERT_TRUE(WaitFor([&] {
        return window->windowTitle() == "Converting 2/2"
            && qobject_cast<QProgressBar*>(window->Control(BatchBar))->value() >= 30
            && Text(*window, BatchElapsed) != "00:00:00" && Text(*window, FileSpeed) != "  0.00x";
    })) << window->windowTitle().toStdString() << ", elapsed " << Text(*window, BatchElapsed).toStdString();
    SaveScreenshot(*window, "progress-running");
    // Pauses, then waits so that the Resume text and the held figures are painted before the
    // screenshot.
    QTest::mouseClick(Button(*window, OutputFolderButton), Qt::LeftButton);
    QTest::qWait(300);
    SaveScreenshot(*window, "progress-paused");
    // Resumes and lets the batch finish.
    QTest::mouseClick(Button(*window, OutputFolderButton), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return window->CurrentState() == CConvProg::State::Finished; }));
    QApplication::processEvents();
    SaveScreenshot(*window, "progress-finished");
    window->setPalette(DarkPalette());
    QTest::qWait(50);
    SaveScreenshot(*window, "progress-finished-dark");
    // Goes back to the default palette before taking the double-size screenshot.
    window->setPalette(QPalette());
    window->resize(window->size() * 2);
    QTest::qWait(50);
    SaveScreenshot(*window, "progress-finished-twice-the-size");
    // The batch has finished, so done(0) closes the window without a question.
    window->done(0);
}

} // namespace
