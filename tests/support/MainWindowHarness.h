#pragma once

// The main window as a test drives it: a first start in private folders, files added
// through the Add files command with the file dialog answered, and a way to run Convert
// without being held in the progress window's modal loop.

#include "ConvProg.h"
#include "LogList.h"
#include "ConversionRun.h"
#include "FileColumns.h"
#include "ProfileStore.h"
#include "ReportCtrl.h"
#include "ScriptedTools.h"
#include "SettingsStore.h"
#include "TestAudio.h"
#include "ZephDlg.h"

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace testaudio {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

class MainWindowHarness : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedTools tools;

    MainWindowHarness()
    {
        // A first start: no layout, no placement, no settings.
        QSettings(ProfileOrganisation, ProfileApplication).clear();
        std::filesystem::remove_all(GetSettingsFolder());
    }

    std::unique_ptr<CZephDlg> Open()
    {
        auto window = std::make_unique<CZephDlg>();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Adds files through the Add files command and its file dialog; waits for the load.
    static void Add(CZephDlg& window, const QStringList& files)
    {
        ScriptedTools* tools = static_cast<ScriptedTools*>(&Tools());
        tools->FileChoices.push_back(files);
        window.CommandAction(CZephDlg::AddFiles)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Loading(); }, 30000));
    }

    // Runs Convert (F3); a progress window that opens is closed again. The number of
    // progress windows that opened.
    static int ConvertOpensAProgressWindow(CZephDlg& window, CZephDlg::Command command = CZephDlg::ConvertAll)
    {
        int opened = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<CConvProg*>(top); progress && progress->isVisible()) {
                    ++opened;
                    progress->Run().Cancel();
                    progress->done(0);
                }
        });
        closer.start(20);
        window.CommandAction(command)->trigger();
        return opened;
    }

    // Runs a Convert command and lets the batch run to its end in the progress window,
    // which is then closed with its second button. The last progress window's state and
    // log; nothing when none opened.
    struct Converted {
        int Windows = 0;
        CConvProg::State State = CConvProg::State::Opening;
        QStringList Log;
    };
    static Converted ConvertToEnd(CZephDlg& window, CZephDlg::Command command = CZephDlg::ConvertAll)
    {
        Converted result;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<CConvProg*>(top);
                if (!progress || !progress->isVisible())
                    continue;
                const CConvProg::State state = progress->CurrentState();
                if (state != CConvProg::State::Finished && state != CConvProg::State::Stopped)
                    continue;
                ++result.Windows;
                result.State = state;
                const LogListModel& log = progress->findChild<CLogList*>(QString::number(CConvProg::LogList))->Model();
                for (int row = 0; row < log.rowCount(); ++row)
                    result.Log.append(log.Text(row, LogListModel::Description));
                QTest::mouseClick(progress->Control(CConvProg::CancelButton), Qt::LeftButton);
            }
        });
        watcher.start(20);
        window.CommandAction(command)->trigger();
        return result;
    }

    static QString Cell(CZephDlg& window, int row, int column) { return window.List().GetCellText(row, column); }

    static int Rows(CZephDlg& window) { return window.List().CountRows(RowAny); }

    static int RowOf(CZephDlg& window, const QString& name)
    {
        for (int row = 0; row < Rows(window); ++row)
            if (Cell(window, row, NameColumn) == name)
                return row;
        return -1;
    }

    std::string Wav(const std::string& name, double seconds, int rate = 44100, int channels = 2)
    {
        const std::string path = dir / name;
        WriteWav(path, rate, channels, static_cast<std::int64_t>(seconds * rate + 0.5));
        return path;
    }
};

} // namespace testaudio
