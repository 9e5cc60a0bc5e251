// The file list control on 10,000 rows of the main window's columns, offscreen: filling
// the rows as the loader does, one sort by three keys with a tenth of the rows selected,
// one by the six keys the list keeps at most (most rows tie on the first four), one shading
// pass, and the resident memory the control adds; also what fitting every column to its
// content takes. Prints a table with a line per target and exits 1 when one is missed.
//
// Filling is timed twice: with one repaint at the end (the control's own work), and with
// the event loop turning every 100 rows, as it does while a loader hands rows over. Each
// turn repaints the rows on screen, so the second figure is mostly painting.
//
//   build/bin/bench-report-list [--rows N] [--rounds N]
#include "FileColumns.h"
#include "ReportCtrl.h"

#include <QApplication>
#include <QItemSelectionModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ResidentMiB()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The cells of one file as the loader writes them; made before the clock starts, since
// formatting them is the loader's work, not the control's.
struct FileTexts {
    QString Name, Path, Type, Modified, Duration, Frequency, Channel;
};

struct Round {
    double Insert = 0;
    double InsertWithEvents = 0;
    double Sort = 0;    // SortRows, which ends with a shading pass
    double SortSix = 0; // the same by six keys
    double Shading = 0; // ApplyRowShading alone
    double Paint = 0;   // the repaint after the sort
    double Fit = 0;     // every column sized to its content
    double MemoryMiB = 0;
};

std::unique_ptr<CReportCtrl> ShownList()
{
    auto list = std::make_unique<CReportCtrl>();
    AddFileColumns(*list);
    list->SetEmptyHints(true);
    list->resize(1000, 700);
    list->show();
    QCoreApplication::processEvents();
    return list;
}

// Appends and fills the rows as the loader does; eventsEvery > 0 lets the event loop run
// after that many rows. Returns the milliseconds taken, the last repaint included.
double Fill(CReportCtrl& list, const std::vector<FileTexts>& texts, std::vector<AudioFileInfo>& infos, int eventsEvery)
{
    const int rows = static_cast<int>(texts.size());
    const auto start = Clock::now();
    for (int row = 0; row < rows; ++row) {
        const FileTexts& file = texts[static_cast<std::size_t>(row)];
        const int at = list.InsertRow(list.CountRows(RowAny));
        list.SetRowData(at, &infos[static_cast<std::size_t>(row)]);
        list.SetCellText(at, NameColumn, file.Name);
        list.SetCellText(at, PathColumn, file.Path);
        list.SetCellImage(at, NameColumn, 0);
        list.SetCellNumber(at, SizeColumn, infos[static_cast<std::size_t>(row)].SizeMB, 2);
        list.SetCellText(at, TypeColumn, file.Type);
        list.SetCellText(at, ModifiedColumn, file.Modified);
        list.SetCellText(at, DurationColumn, file.Duration);
        list.SetCellText(at, FrequencyColumn, file.Frequency);
        list.SetCellText(at, ChannelColumn, file.Channel);
        if (eventsEvery > 0 && row % eventsEvery == eventsEvery - 1)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return MillisecondsSince(start);
}

// Type ascending, then Size(MB) and Name in Type's direction.
bool Sorted(const CReportCtrl& list)
{
    for (int row = 1; row < list.CountRows(RowAny); ++row) {
        const QString type = list.GetCellText(row, TypeColumn);
        const QString previousType = list.GetCellText(row - 1, TypeColumn);
        if (previousType != type) {
            if (previousType > type)
                return false;
        } else if (list.GetRowData(row - 1)->SizeMB > list.GetRowData(row)->SizeMB) {
            return false;
        }
    }
    return true;
}

Round RunRound(const std::vector<FileTexts>& texts, std::vector<AudioFileInfo>& infos)
{
    const int rows = static_cast<int>(texts.size());
    Round result;
    const double before = ResidentMiB();
    std::unique_ptr<CReportCtrl> list = ShownList();
    result.Insert = Fill(*list, texts, infos, 0);

    QItemSelection selection;
    for (int row = 0; row < rows; row += 10)
        selection.select(list->model()->index(row, 0), list->model()->index(row, FileColumnCount - 1));
    list->selectionModel()->select(selection, QItemSelectionModel::Select);
    // Type, then Size(MB), then Name: all ascending.
    list->SortKeys() = {{TypeColumn, 1}, {SizeColumn, 0}, {NameColumn, 1}};

    auto start = Clock::now();
    list->SortRows(0, rows - 1, true);
    result.Sort = MillisecondsSince(start);
    if (!Sorted(*list)) {
        std::fprintf(stderr, "bench-report-list: the rows are not in order after the sort\n");
        std::exit(2);
    }
    start = Clock::now();
    QCoreApplication::processEvents();
    result.Paint = MillisecondsSince(start);

    // Six keys of which the first four leave groups of about 45 rows tied.
    list->SortKeys() = {{TypeColumn, 1}, {ChannelColumn, 1}, {FrequencyColumn, 1}, {ModifiedColumn, 1},
                        {PathColumn, 1}, {NameColumn, 1}};
    start = Clock::now();
    list->SortRows(0, rows - 1, true);
    result.SortSix = MillisecondsSince(start);
    QCoreApplication::processEvents();

    start = Clock::now();
    list->ApplyRowShading(true);
    result.Shading = MillisecondsSince(start);
    QCoreApplication::processEvents();

    start = Clock::now();
    list->AutoFitColumn(-1, false);
    result.Fit = MillisecondsSince(start);
    QCoreApplication::processEvents();

    result.MemoryMiB = ResidentMiB() - before;
    list.reset();

    result.InsertWithEvents = Fill(*ShownList(), texts, infos, 100);
    return result;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int rows = 10000;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::max(2, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    std::mt19937 random(14);
    std::vector<FileTexts> texts;
    std::vector<AudioFileInfo> infos(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        AudioFileInfo& info = infos[static_cast<std::size_t>(row)];
        info.SizeMB = static_cast<double>(random() % 200000) / 1000;
        info.SampleRate = random() % 2 ? 44100 : 22050;
        info.Channels = 1 + random() % 2;
        info.Invalid = random() % 50 == 0;
        texts.push_back({QStringLiteral("Track %1 - Artist %2.%3").arg(random() % 100000).arg(row % 97)
                             .arg(row % 3 ? "mp3" : "wav"),
                         QStringLiteral("/home/anna/Music/Album %1/").arg(row / 12),
                         row % 3 ? QStringLiteral("MP3") : QStringLiteral("WAV"),
                         QStringLiteral("2024/03/%1 18:42:07").arg(row % 28 + 1, 2, 10, QChar(u'0')),
                         QStringLiteral("00:%1:%2").arg(row % 60, 2, 10, QChar(u'0')).arg(row % 59, 2, 10, QChar(u'0')),
                         QStringLiteral("%1 Hz").arg(info.SampleRate),
                         info.Channels == 1 ? QStringLiteral("1 (Mono)") : QStringLiteral("2 (Stereo)")});
    }

    std::vector<Round> results;
    for (int round = 0; round < rounds; ++round)
        results.push_back(RunRound(texts, infos));
    const auto median = [&](double Round::*field) {
        std::vector<double> values;
        for (const Round& r : results)
            values.push_back(r.*field);
        return Median(values);
    };

    // Memory from the first round: later rounds reuse what the first one freed.
    const double memory = results.front().MemoryMiB;
    struct Line {
        const char* What;
        double Value;
        const char* Unit;
        double Target;
    };
    const Line lines[] = {
        {"insert and fill the rows, one repaint", median(&Round::Insert), "ms", 500},
        {"the same, event loop every 100 rows", median(&Round::InsertWithEvents), "ms", 0},
        {"sort by three keys (with its shading)", median(&Round::Sort), "ms", 100},
        {"sort by six keys (with its shading)", median(&Round::SortSix), "ms", 100},
        {"repaint after the sort", median(&Round::Paint), "ms", 0},
        {"shading pass", median(&Round::Shading), "ms", 30},
        {"fit every column (Ctrl+keypad plus)", median(&Round::Fit), "ms", 0},
        {"resident memory added", memory, "MiB", 40},
    };
    std::printf("CReportCtrl, %d rows x %d columns, offscreen; medians of %d rounds\n\n", rows, FileColumnCount, rounds);
    std::printf("| measure | value | target |\n|---|---|---|\n");
    bool met = true;
    for (const Line& line : lines) {
        if (line.Target > 0) {
            const bool ok = line.Value <= line.Target;
            met = met && ok;
            std::printf("| %s | %.1f %s | <= %.0f %s: %s |\n", line.What, line.Value, line.Unit, line.Target, line.Unit,
                        ok ? "met" : "MISSED");
        } else {
            std::printf("| %s | %.1f %s | |\n", line.What, line.Value, line.Unit);
        }
    }
    return met ? 0 : 1;
}
