// 5,000 files added to the main window offscreen through its Add files command (the
// file dialog answered with all of them), as a user adds a large folder. Reports the time
// from the command to a sorted, idle window (its list painted) and the longest stall of
// the GUI thread's event loop meanwhile; prints a table with a line per target and exits 1 when one is
// missed.
//
// The inputs, generated once into the cache: short clips (0.2-0.5 s) of every rate and
// channel count, half WAV, half MP3 by lame, and of the MP3 files half without an Info
// tag (lame -t), which the probe can only measure by scanning the whole file. The names
// interleave the three kinds. Each round starts the window afresh, with no saved layout
// (so it sorts by name), and ends with the probing alone on one thread, the loader's own
// floor, for comparison.
//
//   build/bin/bench-load-files [--files N] [--rounds N] [--cache DIR]
#include "GuiBench.h"

#include "MediaProbe.h"
#include "ReportCtrl.h"
#include "ScriptedTools.h"
#include "SettingsStore.h"
#include "TestAudio.h"
#include "ZephDlg.h"

#include <QAction>
#include <QEventLoop>
#include <QSettings>
#include <QWindow>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace guibench;
namespace fs = std::filesystem;

// Kind of the i-th file: two WAV, then an MP3 with its Info tag, then one without.
enum class Kind { Wav, TaggedMp3, UntaggedMp3 };
Kind KindOf(int i) { return i % 4 < 2 ? Kind::Wav : i % 4 == 2 ? Kind::TaggedMp3 : Kind::UntaggedMp3; }

void Generate(const fs::path& path, int i)
{
    static const int wavRates[] = {8000, 11025, 22050, 44100, 16000, 32000};
    const double seconds = 0.2 + 0.1 * (i % 4);
    const int channels = 1 + (i / 4) % 2;
    const auto signal = static_cast<testaudio::Signal>((i / 8) % 3); // sine, sweep, noise
    if (KindOf(i) == Kind::Wav) {
        const int rate = wavRates[(i / 2) % 6];
        testaudio::WriteWav(path.string(), rate, channels, static_cast<std::int64_t>(seconds * rate), signal);
        return;
    }
    const int rate = (i / 4) % 3 ? 44100 : 22050;
    std::string options = rate == 44100 ? "-b 128" : "-b 64";
    if (KindOf(i) == Kind::UntaggedMp3)
        options += " -t";
    testaudio::WriteMp3(path.string(), rate, channels, static_cast<std::int64_t>(seconds * rate), signal, options);
}

std::string NameOf(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "take-%04d.%s", i, KindOf(i) == Kind::Wav ? "wav" : "mp3");
    return name;
}

// The inputs in the order the file dialog gives them (by name); made on two threads, as
// lame runs once per MP3 file.
QStringList Inputs(const fs::path& cache, int files)
{
    const fs::path folder = cache / ("load-files-" + std::to_string(files));
    if (!fs::is_directory(folder)) {
        std::printf("generating %d files into %s (lame runs %d times; a minute or two)\n", files, folder.c_str(),
                    files / 2);
        std::fflush(stdout);
        const fs::path part = cache / ("load-files-" + std::to_string(files) + ".part");
        fs::remove_all(part);
        fs::create_directories(part);
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        const auto work = [&] {
            for (int i = next++; i < files && !failed; i = next++) {
                try {
                    Generate(part / NameOf(i), i);
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "bench-load-files: %s\n", error.what());
                    failed = true;
                }
            }
        };
        std::thread helper(work);
        work();
        helper.join();
        if (failed)
            std::exit(2);
        if (files >= 4 && (!testaudio::HasInfoTag(testaudio::ReadBytes((part / NameOf(2)).string()))
                           || testaudio::HasInfoTag(testaudio::ReadBytes((part / NameOf(3)).string())))) {
            std::fprintf(stderr, "bench-load-files: lame did not write the Info tags as asked\n");
            std::exit(2);
        }
        fs::rename(part, folder);
    }
    QStringList paths;
    for (int i = 0; i < files; ++i)
        paths.append(QString::fromStdString((folder / NameOf(i)).string()));
    return paths;
}

// Notes a paint of the widget that happens once the condition holds.
class PaintSpy : public QObject {
public:
    PaintSpy(QWidget* widget, std::function<bool()> condition) : condition_(std::move(condition))
    {
        widget->installEventFilter(this);
    }
    bool Seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !Seen && condition_())
            Seen = true;
        return false;
    }

private:
    std::function<bool()> condition_;
};

struct Round {
    double Total = 0;    // command to a sorted, idle window that has painted its rows
    double GuiCpu = 0;   // the GUI thread's CPU time meanwhile
    Stalls Stall;
    double ProbeAlone = 0;
};

void Fail(const char* what)
{
    std::fprintf(stderr, "bench-load-files: %s\n", what);
    std::exit(2);
}

// The list as the window must leave it: every file, valid, sorted by name.
void Check(CZephDlg& window, int files, const ScriptedTools& tools)
{
    const CReportCtrl& list = window.List();
    if (list.CountRows(RowAny) != files || window.FileCount != files)
        Fail("the list does not hold every file");
    if (!tools.Messages.empty())
        Fail(("a message came up: " + tools.Messages.front().Text.toStdString()).c_str());
    QByteArray previous;
    for (int row = 0; row < files; ++row) {
        const QByteArray name = list.GetCellText(row, 0).toUtf8();
        if (row > 0 && previous > name)
            Fail("the rows are not sorted by name");
        if (list.GetCellText(row, 2) == QLatin1String("Unknown") || list.GetCellText(row, 6).isEmpty())
            Fail(("a file was not read: " + list.GetCellText(row, 0).toStdString()).c_str());
        previous = name;
    }
}

Round Load(const QStringList& paths, ScriptedTools& tools)
{
    // A first start: no saved layout, so the list sorts by name.
    QSettings(ProfileOrganisation, ProfileApplication).clear();
    fs::remove_all(GetSettingsFolder());
    tools.Messages.clear();

    Round result;
    {
        auto window = std::make_unique<CZephDlg>();
        window->show();
        // Settled: shown, painted, its first-start timers (a second after the first move) run.
        QEventLoop settle;
        QTimer::singleShot(1300, &settle, &QEventLoop::quit);
        settle.exec();
        if (!window->windowHandle() || !window->windowHandle()->isExposed())
            Fail("the window was not shown");

        tools.FileChoices.push_back(paths);
        QEventLoop loop;
        LoopWatch watch;
        Clock::time_point start;
        double cpu = 0;
        // The list paints nothing while it is being filled; its first paint once the
        // window is idle shows the sorted rows.
        PaintSpy painted(window->List().viewport(), [&] { return !window->Loading(); });
        watch.OnTurn = [&] {
            if (!painted.Seen)
                return;
            result.Total = MillisecondsSince(start);
            result.GuiCpu = ThreadCpuMilliseconds() - cpu;
            watch.Stop();
            loop.quit();
        };
        start = Clock::now();
        cpu = ThreadCpuMilliseconds();
        watch.Start();
        window->CommandAction(CZephDlg::AddFiles)->trigger();
        loop.exec();
        result.Stall = watch.Seen;
        Check(*window, static_cast<int>(paths.size()), tools);
    }

    // The loader's floor: every file probed on one thread, nothing else.
    const Clock::time_point start = Clock::now();
    const OwnProbeHandle probe;
    for (const QString& path : paths)
        ProbeEntry(path.toStdString(), probe.Handle());
    result.ProbeAlone = MillisecondsSince(start);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    int files = 5000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            files = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const fs::path cache = CacheFolder(argc, argv);
    PrivateHome(cache, "load-files");
    QApplication app(argc, argv);
    NameApplication();
    ScriptedTools tools;

    const QStringList paths = Inputs(cache, files);
    std::printf("CZephDlg adding %d files (half WAV, half MP3 of which half without an Info tag), offscreen; "
                "load average %s at the start\n",
                files, LoadAverage().c_str());
    std::printf("\n| round | command to sorted, idle, painted | GUI thread CPU | %s | "
                "probing alone |\n|---|---|---|---|---|\n", StallsHeading);
    std::vector<Round> results;
    for (int round = 1; round <= rounds; ++round) {
        results.push_back(Load(paths, tools));
        const Round& r = results.back();
        std::printf("| %d | %.0f ms | %.0f ms | %s | %.0f ms |\n", round, r.Total, r.GuiCpu,
                    r.Stall.Text().c_str(), r.ProbeAlone);
        std::fflush(stdout);
    }

    std::vector<double> total, cpu, probe;
    Stalls stalls;
    for (const Round& r : results) {
        total.push_back(r.Total);
        cpu.push_back(r.GuiCpu);
        probe.push_back(r.ProbeAlone);
        stalls = stalls.Worse(r.Stall);
    }
    std::printf("\nMedians of %d rounds; the stall lines are the worst round.\n", rounds);
    Table table;
    table.Add("command to a sorted, idle, painted window", Median(total) / 1000, "s", 5, 2);
    table.Add("the GUI thread's CPU time in it", Median(cpu) / 1000, "s", 0, 2);
    table.Add("probing alone, one thread (the loader's floor)", Median(probe) / 1000, "s", 0, 2);
    table.AddStalls(stalls);
    return table.Print() ? 0 : 1;
}
