/*
 * Exercises the main window's commands as a user reaches them: converting all or selected rows,
 * Open, rename, remove, Properties, the format menu, drag and drop, output placement, Options, and
 * a whole session with a restart. Each test builds a CZephDlg through the MainCommands fixture,
 * which sets WAV output into an "out/" folder that does not exist yet. The tests then act through
 * command actions, key clicks and emitted signals. They check the results on disk under dir, in
 * the list's rows and status panes, and through the harness's tools object, which records message
 * boxes, file pickers and opened URLs and hands back queued answers. OpenDirAndFinish runs from a
 * timer beside commands that block until their progress window is done.
 */
#include "GuiChecks.h"
#include "MainWindowHarness.h"
#include "PropertiesDlg.h"
#include "QtPrinters.h"
#include "Screenshot.h"
#include "StatusTexts.h"
#include "TagChecks.h"

#include <QLabel>

#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

// Presses Open Dir and then Finish on each progress window that has finished, counting them.
void OpenDirAndFinish(QTimer& watcher, int& finished)
{
    // The slot runs on every timer tick, so it can act while the convert command is still inside
    // the progress window's event loop. The counter is captured by reference and must outlive the
    // timer.
    QObject::connect(&watcher, &QTimer::timeout, [&finished] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<CConvProg*>(top);
            // Windows still converting, hidden, or of another class are passed over. The count
            // stays right only because pressing Finish hides the window; otherwise each later tick
            // would count it again.
            if (!progress || !progress->isVisible() || progress->CurrentState() != CConvProg::State::Finished)
                continue;
            ++finished;
            QTest::mouseClick(progress->Control(CConvProg::OutputFolderButton), Qt::LeftButton); // Open Dir
            QTest::mouseClick(progress->Control(CConvProg::CancelButton), Qt::LeftButton);       // Finish
        }
    });
    // Ticks every 20 ms. The caller triggers its command after this and stops the timer once the
    // command returns.
    watcher.start(20);
}

// The window member is null until OpenWithFiles runs, and both Select and every command
// dereference it, so OpenWithFiles comes first in each test.
class MainCommands : public MainWindowHarness {
protected:
    std::unique_ptr<CZephDlg> window;

    // A window with output to WAV (the quickest) in a folder that does not exist yet.
    void OpenWithFiles(const QStringList& files)
    {
        window = Open();
        // Format 1 is the WAV named above. DesDir ends in a slash and its "out" folder is not
        // created beforehand, so conversions also prove that the folder gets made.
        window->Store().Settings().OutputFormat = 1;
        window->Store().Settings().DesDir = dir / "out/";
        // Writing Settings directly does not redraw the format pane, so the summary is refreshed
        // by hand.
        window->RefreshFormatSummary();
        if (!files.isEmpty())
            Add(*window, files);
    }

    void Select(const QStringList& names)
    {
        // Every row is unselected first, so the call replaces the selection; an empty list leaves
        // nothing selected.
        window->List().SetRowStates(RowAny, RowUnselected);
        for (const QString& name : names)
            window->List().selectionModel()->select(window->List().model()->index(RowOf(*window, name), 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

TEST_F(MainCommands, ConvertOpensNoWindowWithoutSomethingToConvert)
{
    OpenWithFiles({});
    // With no rows at all, converting everything opens no progress window.
    EXPECT_EQ(ConvertOpensAProgressWindow(*window), 0) << "an empty list";
    WriteBytes(dir / "notes.txt", "text");
    Add(*window, {Q(Wav("a.wav", 0.2)), Q(dir / "notes.txt")});
    Select({});
    // Rows exist but none is selected, so Convert Selected opens nothing.
    EXPECT_EQ(ConvertOpensAProgressWindow(*window, CZephDlg::ConvertSelected), 0) << "nothing selected";
    Select({"notes.txt"});
    // notes.txt is listed as invalid, and a selection holding only it still gives zero windows.
    EXPECT_EQ(ConvertOpensAProgressWindow(*window, CZephDlg::ConvertSelected), 0) << "only an invalid entry";
}

TEST_F(MainCommands, TheSameNameFromTwoFoldersConvertsToTwoOutputs)
{
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    // Two files share the name song.wav from different folders, and both are written into the same
    // "out" folder.
    OpenWithFiles({Q(Wav("one/song.wav", 0.3)), Q(Wav("two/song.wav", 0.5)), Q(Wav("other.wav", 0.2))});
    WriteBytes(dir / "notes.txt", "text");
    Add(*window, {Q(dir / "notes.txt")});

    const Converted converted = ConvertToEnd(*window);
    ASSERT_EQ(converted.Windows, 1);
    EXPECT_EQ(converted.State, CConvProg::State::Finished);
    EXPECT_TRUE(fs::is_directory(dir / "out")) << "the missing output folder was made";
    EXPECT_TRUE(fs::exists(dir / "out/song.wav"));
    // The second song.wav gets " (2)" before its extension instead of overwriting the first.
    EXPECT_TRUE(fs::exists(dir / "out/song (2).wav"));
    EXPECT_TRUE(fs::exists(dir / "out/other.wav"));
    EXPECT_FALSE(fs::exists(dir / "out/notes.wav")) << "the invalid entry is skipped";
    // Three valid entries give three OK lines; notes.txt gives none.
    EXPECT_EQ(converted.Log.count("Converting status: OK."), 3);
    // The four rows are the three WAVs plus notes.txt.
    EXPECT_EQ(Rows(*window), 4) << "a batch changes nothing in the list";
}

TEST_F(MainCommands, ConvertSelectedQueuesOnlyTheSelectedRowsAndDoubleClickToo)
{
    OpenWithFiles({Q(Wav("x.wav", 0.2)), Q(Wav("y.wav", 0.2))});
    Select({"y.wav"});
    // Converted collects the number of progress windows, their final state and the log. Only y.wav
    // is queued here.
    Converted converted = ConvertToEnd(*window, CZephDlg::ConvertSelected);
    ASSERT_EQ(converted.Windows, 1);
    EXPECT_TRUE(fs::exists(dir / "out/y.wav"));
    EXPECT_FALSE(fs::exists(dir / "out/x.wav"));

    // A double click with nothing selected does nothing.
    Select({});
    const QRect empty = window->List().viewport()->rect();
    // The click lands 5 px inside the viewport's bottom-right corner, below both rows, so it hits
    // no row; with the selection empty, nothing is queued.
    QTest::mouseDClick(window->List().viewport(), Qt::LeftButton, {}, empty.bottomRight() - QPoint(5, 5));
    EXPECT_FALSE(fs::exists(dir / "out/x.wav"));
}

TEST_F(MainCommands, OpenGivesAFileToItsApplicationOrOffersToRemoveAMissingOne)
{
    OpenWithFiles({Q(Wav("kept.wav", 1)), Q(Wav("gone.wav", 2))});
    Select({"kept.wav"});
    // Open hands the selected file's URL to tools, which records it as opened.
    window->CommandAction(CZephDlg::Open)->trigger();
    ASSERT_EQ(tools.Opened.size(), 1u);
    EXPECT_EQ(tools.Opened[0], QUrl::fromLocalFile(Q(dir / "kept.wav")));
    // With OpenSucceeds false the launch fails, and the warning box reports the missing
    // association.
    tools.OpenSucceeds = false;
    window->CommandAction(CZephDlg::Open)->trigger();
    ASSERT_EQ(tools.Messages.size(), 1u);
    EXPECT_EQ(tools.Messages[0].Text, "There is no application associated with the given file name extension.");
    EXPECT_EQ(tools.Messages[0].Icon, MessageIcon::Warning);

    // The file is deleted after it was listed, so its row now points at nothing.
    fs::remove(dir / "gone.wav");
    Select({"gone.wav"});
    const QString before = window->PaneText(0);
    // The queued answer is used by the next question box; No keeps the row.
    tools.Answers = {MessageAnswer::No};
    window->CommandAction(CZephDlg::Open)->trigger();
    EXPECT_EQ(tools.Messages.back().Text, "File NOT Found!  Remove It from the List?");
    EXPECT_EQ(tools.Messages.back().Buttons, MessageButtons::YesNo);
    EXPECT_EQ(Rows(*window), 2) << "No keeps it";

    tools.Answers = {MessageAnswer::Yes};
    window->CommandAction(CZephDlg::Open)->trigger();
    EXPECT_EQ(Rows(*window), 1);
    EXPECT_EQ(window->FileCount, 1);
    // After the removal, the totals pane is rebuilt from kept.wav alone: one file, its megabytes
    // and one second.
    EXPECT_EQ(window->PaneText(0), TotalsText(1, window->TotalMB, window->TotalSeconds));
    EXPECT_TRUE(window->PaneText(0).endsWith("00:00:01")) << "the removed file's two seconds are gone";
    EXPECT_NE(window->PaneText(0), before);
    EXPECT_TRUE(fs::exists(dir / "kept.wav"));
}

TEST_F(MainCommands, RenameNeverReplacesAnotherFile)
{
    OpenWithFiles({Q(Wav("first.wav", 0.3)), Q(Wav("second.wav", 0.5))});
    // Both files' bytes are kept to show that no refused rename touched either file.
    const std::string firstBytes = ReadBytes(dir / "first.wav");
    const std::string secondBytes = ReadBytes(dir / "second.wav");
    CReportCtrl& list = window->List();

    struct Case {
        const char* NewName;
    };
    // Three names are refused: one that already exists, one holding a folder separator, and an
    // empty one.
    for (const char* newName : {"second.wav", "sub/dir.wav", ""}) {
        Select({"first.wav"});
        // F2 opens the in-place editor on the selected row's name cell.
        QTest::keyClick(&list, Qt::Key_F2);
        ASSERT_TRUE(list.IsCellEditing()) << newName;
        list.CellEditor()->setText(newName);
        // Return commits the edit, which tries the rename on disk.
        QTest::keyClick(list.CellEditor(), Qt::Key_Return);
        EXPECT_EQ(tools.Messages.back().Text, "Fail to Rename File!") << newName;
        EXPECT_EQ(tools.Messages.back().Icon, MessageIcon::None);
        EXPECT_GE(RowOf(*window, "first.wav"), 0) << "the old name comes back: " << newName;
        EXPECT_EQ(ReadBytes(dir / "first.wav"), firstBytes) << newName;
        EXPECT_EQ(ReadBytes(dir / "second.wav"), secondBytes) << newName;
    }
    // One box per refused name gives three in all.
    EXPECT_EQ(tools.Messages.size(), 3u);

    // A free name renames the file on disk.
    Select({"first.wav"});
    QTest::keyClick(&list, Qt::Key_F2);
    list.CellEditor()->setText("renamed.wav");
    QTest::keyClick(list.CellEditor(), Qt::Key_Return);
    // The count stays at three, so a free name raises no box.
    EXPECT_EQ(tools.Messages.size(), 3u);
    EXPECT_FALSE(fs::exists(dir / "first.wav"));
    EXPECT_EQ(ReadBytes(dir / "renamed.wav"), firstBytes);
    EXPECT_GE(RowOf(*window, "renamed.wav"), 0);

    // F2 with nothing selected does nothing.
    Select({});
    QTest::keyClick(&list, Qt::Key_F2);
    // With no selection, F2 opens no editor.
    EXPECT_FALSE(list.IsCellEditing());
}

TEST_F(MainCommands, RemoveSelectAllAndTheRowMenu)
{
    OpenWithFiles({Q(Wav("a.wav", 1)), Q(Wav("b.wav", 1)), Q(Wav("c.wav", 1))});
    // Ctrl+A selects every row, and the selection pane sums them: three one-second files make 3.0
    // seconds.
    QTest::keyClick(&window->List(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window->List().CountRows(RowSelected), 3);
    EXPECT_EQ(window->PaneText(1), SelectionText(3, window->TotalMB, 3.0));

    Select({"a.wav", "c.wav"});
    // Delete drops the two selected entries from the list only, and the totals shrink to the one
    // left.
    QTest::keyClick(&window->List(), Qt::Key_Delete);
    EXPECT_EQ(Rows(*window), 1);
    EXPECT_EQ(Cell(*window, 0, NameColumn), "b.wav");
    EXPECT_EQ(window->FileCount, 1);
    EXPECT_TRUE(window->PaneText(0).startsWith("1 file(s)"));
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        EXPECT_TRUE(fs::exists(dir / name)) << "removing an entry never touches its file";

    // The row menu: its first item is the default, and there is none below the rows.
    auto* menu = window->findChild<QMenu*>("143");
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Convert Selected\tShift+F3");
    EXPECT_EQ(items[1]->text(), "Open");
    EXPECT_EQ(items[2]->text(), "Properties");
    // The first item, Convert Selected, is also the menu's default action.
    EXPECT_EQ(menu->defaultAction(), items[0]);
    const QRect row = window->List().visualRect(window->List().model()->index(0, 0));
    // Row -1 stands for a right click below the rows, so no menu pops up. Row 0 at its centre does
    // pop it up.
    emit window->List().RightClicked(-1, window->mapToGlobal(QPoint(5, 5)));
    EXPECT_FALSE(menu->isVisible());
    emit window->List().RightClicked(0, window->List().viewport()->mapToGlobal(row.center()));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // Properties shows the entry's file.
    Select({"b.wav"});
    // Properties opens a CPropertiesDlg as a child of the window, found by type.
    window->CommandAction(CZephDlg::Properties)->trigger();
    auto* properties = window->findChild<CPropertiesDlg*>();
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->Value("Name:"), "b.wav");
    EXPECT_EQ(properties->Value("Sample rate:"), "44100 Hz");
    EXPECT_EQ(properties->Value("Channels:"), "2 (Stereo)");
    // b.wav lasts one second, so its duration begins 00:00:01.
    EXPECT_TRUE(properties->Value("Duration:").startsWith("00:00:01"));
    properties->close();
}

// Properties tells what the file's tags hold, its codec and bit rate, and shows its cover
// scaled down to a thumbnail.
TEST_F(MainCommands, PropertiesShowTheTagsTheCoverTheCodecAndTheBitRate)
{
    MakeCover(dir / "cover.png");
    // ffmpeg renders one 640x480 test-pattern frame, a 4:3 picture that becomes the MP3's embedded
    // cover.
    ASSERT_EQ(testaudio::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=640x480 -frames:v 1 " + Quote(dir / "big.png")), 0);
    MakeTaggedMp3(dir / "song.mp3", EveryField(), dir / "big.png", 3);
    OpenWithFiles({Q(dir / "song.mp3"), Q(Wav("plain.wav", 0.5))});

    Select({"song.mp3"});
    window->CommandAction(CZephDlg::Properties)->trigger();
    auto* properties = window->findChild<CPropertiesDlg*>();
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->Value("Codec:"), "MPEG-1 Layer 3");
    EXPECT_TRUE(properties->Value("Bit rate:").endsWith(" kbit/s"));
    EXPECT_EQ(properties->Value("Title:"), QString::fromUtf8("Tïtle 标题 🎵"));
    EXPECT_EQ(properties->Value("Artist:"), QString::fromUtf8("فرقة الموسيقى"));
    EXPECT_EQ(properties->Value("Album artist:"), QString::fromUtf8("Album Ärtist"));
    EXPECT_EQ(properties->Value("Track:"), "3/12");
    EXPECT_EQ(properties->Value("Disc:"), "1/2");
    EXPECT_EQ(properties->Value("Date:"), "2021-05-04");
    EXPECT_EQ(properties->Value("Composer:"), QString::fromUtf8("Composer Ω"));
    auto* cover = properties->findChild<QLabel*>("Cover");
    ASSERT_NE(cover, nullptr);
    const QSize shown = cover->pixmap().size();
    // The thumbnail keeps the 4:3 shape: width × 3 equals height × 4, just as 640 × 3 = 480 × 4.
    EXPECT_EQ(shown.width() * 3, shown.height() * 4) << "the picture's shape";
    EXPECT_LT(shown.width(), 640) << "scaled down";
    // It is scaled below 640 but stays at least 100 pixels wide.
    EXPECT_GE(shown.width(), 100);
    SaveScreenshot(*properties, QStringLiteral("properties-tagged"));
    properties->close();

    // A file without tags shows no tag rows and no cover.
    Select({"plain.wav"});
    window->CommandAction(CZephDlg::Properties)->trigger();
    // A second dialog is created for the second file, so the visible one is searched for;
    // findChild could return the closed first one.
    properties = nullptr;
    for (auto* dialog : window->findChildren<CPropertiesDlg*>())
        if (dialog->isVisible())
            properties = dialog;
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->Value("Codec:"), "PCM 16-bit");
    // PCM at 44100 Hz, 16 bits and 2 channels is 1,411,200 bit/s, shown as 1411 kbit/s.
    EXPECT_EQ(properties->Value("Bit rate:"), "1411 kbit/s");
    EXPECT_EQ(properties->Value("Title:"), "");
    // An untagged file gets no cover label at all, not an empty one.
    EXPECT_EQ(properties->findChild<QLabel*>("Cover"), nullptr);
    properties->close();
}

// Every item of the main window's menus shows its whole text and shortcut; the row menu's
// default item in bold.
TEST_F(MainCommands, MenuItemsAreDrawnInFull)
{
    OpenWithFiles({});
    // "143" and "171" are the object names of the row menu and the format menu.
    for (const char* name : {"143", "171"}) {
        auto* menu = window->findChild<QMenu*>(name);
        ASSERT_NE(menu, nullptr) << name;
        // MenuTextProblems describes each item whose text or shortcut is not fully drawn; an empty
        // vector means there are none.
        EXPECT_EQ(MenuTextProblems(*menu), std::vector<std::string>()) << name;
    }
    // BuildHeaderMenu returns a menu the caller owns, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> header(window->List().BuildHeaderMenu());
    EXPECT_EQ(MenuTextProblems(*header), std::vector<std::string>());
}

TEST_F(MainCommands, TheFormatMenuSwitchesAtOnceAndReachesTheFileOnlyAtShutdown)
{
    OpenWithFiles({});
    // Format 2 is MP3, the starting point. The refresh gives the button its MP3 image.
    window->Store().Settings().OutputFormat = 2;
    window->RefreshFormatSummary();
    auto* button = window->findChild<QToolButton*>(QString::number(CZephDlg::FormatMenu));
    ASSERT_NE(button, nullptr);
    // The button's 48-pixel image under MP3, kept to compare with after the switch.
    const QImage mp3 = button->icon().pixmap(48).toImage();
    const QString configPath = QString::fromStdString(window->Store().FilePath());
    // The config file's bytes before any switch, kept to show that switching writes nothing.
    const QByteArray before = [&] {
        QFile file(configPath);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    // The menu switch takes effect at once in the pane, in the button image and in the checks.
    window->CommandAction(CZephDlg::FormatWav)->trigger();
    EXPECT_TRUE(window->PaneText(2).startsWith("  WAV:  Signed 16 bit PCM"));
    EXPECT_NE(button->icon().pixmap(48).toImage(), mp3) << "the WAV image";
    EXPECT_TRUE(window->CommandAction(CZephDlg::FormatWav)->isChecked());
    EXPECT_FALSE(window->CommandAction(CZephDlg::FormatMp3)->isChecked());
    QFile config(configPath);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), before) << "nothing written before shutdown";
    config.close();

    window->close();
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    // Closing writes the WAV choice as OutputFormat=1.
    EXPECT_TRUE(config.readAll().contains("OutputFormat=1"));
}

// The menu lists every format with a check on the one in effect; each has its own image
// on the button and its own summary. A format beyond MP3 and WAV reaches Config.ini in
// the section of Orlenza's own keys, [OUTPUT] OutputFormat holding the one of WAV and
// MP3 nearest to it.
TEST_F(MainCommands, TheFormatMenuListsEveryFormatWithItsCheckImageAndSummary)
{
    OpenWithFiles({});
    auto* menu = window->findChild<QMenu*>(QStringLiteral("171"));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->text());
    // The menu holds five formats, in this order.
    EXPECT_EQ(texts, QStringList({"MP3", "WAV", "FLAC", "Opus", "Ogg Vorbis"}));
    auto* button = window->findChild<QToolButton*>(QString::number(CZephDlg::FormatMenu));
    ASSERT_NE(button, nullptr);

    const struct {
        CZephDlg::Command Command;
        const char* Summary;
    } choices[] = {
        {CZephDlg::FormatFlac, "  FLAC:  Signed 16 bit, level 5;"},
        {CZephDlg::FormatOpus, "  Opus:   64 kbps;"},
        {CZephDlg::FormatVorbis, "  Ogg Vorbis:  Nominal 128 kbps;"},
        {CZephDlg::FormatWav, "  WAV:  Signed 16 bit PCM"},
        {CZephDlg::FormatMp3, "  MP3:  CBR 128 kbps;"},
    };
    std::vector<QImage> images;
    // For each format in turn: its summary appears, only its own action is checked, and its image
    // differs from every earlier one.
    for (const auto& choice : choices) {
        window->CommandAction(choice.Command)->trigger();
        EXPECT_TRUE(window->PaneText(2).startsWith(choice.Summary)) << window->PaneText(2).toStdString();
        for (QAction* action : menu->actions())
            EXPECT_EQ(action->isChecked(), action == window->CommandAction(choice.Command)) << action->text().toStdString();
        const QImage image = button->icon().pixmap(48).toImage();
        for (const QImage& earlier : images)
            EXPECT_NE(image, earlier) << choice.Summary;
        images.push_back(image);
    }

    // FLAC is chosen last before closing, to show how a format other than MP3 and WAV is stored.
    window->CommandAction(CZephDlg::FormatFlac)->trigger();
    window->close();
    const std::string config = ReadBytes(window->Store().FilePath());
    // The [OUTPUT] key keeps 1, the WAV value, while the program's own section names FLAC.
    EXPECT_NE(config.find("[OUTPUT]\nOutputFormat=1\n"), std::string::npos) << config;
    EXPECT_NE(config.find("[Orlenza]\nOutputFormat=FLAC\n"), std::string::npos) << config;
}

TEST_F(MainCommands, DroppedFilesAndFoldersAreAddedSorted)
{
    fs::create_directories(dir / "folder/inner");
    const std::string inner = Wav("folder/inner/z.wav", 0.2);
    const std::string inFolder = Wav("folder/m.wav", 0.3);
    WriteBytes(dir / "folder/readme.txt", "not audio");
    // A folder brings in every format Orlenza reads.
    ASSERT_EQ(testaudio::Run("sox " + Quote(Wav("source.wav", 0.2)) + " " + Quote(dir / "folder/inner/y.FLAC")), 0);
    // An AAC stream in an M4A container, made from the same source.
    ASSERT_EQ(testaudio::Run("ffmpeg -v error -i " + Quote(dir / "source.wav") + " -c:a aac " + Quote(dir / "folder/n.m4a")), 0);
    OpenWithFiles({});
    // The same mime data serves both the enter event and the drop event.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(Q(Wav("b.wav", 1))), QUrl::fromLocalFile(Q(Wav("a.wav", 2))),
                   QUrl::fromLocalFile(Q(dir / "folder"))});
    const QPoint at = window->List().geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    // The enter event has to be accepted, or a real drag would never deliver the drop.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // Dropped folders load in the background. The wait ends at six rows with loading done: b, a,
    // m, n.m4a, y.FLAC and z; readme.txt is not added.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(*window) == 6 && !window->Loading(); }, 20000));
    QStringList names;
    for (int row = 0; row < 6; ++row)
        names.append(Cell(*window, row, NameColumn));
    // Rows are sorted by name whatever the drop order or folder depth. The upper-case y.FLAC is
    // still read as FLAC.
    EXPECT_EQ(names, (QStringList{"a.wav", "b.wav", "m.wav", "n.m4a", "y.FLAC", "z.wav"}));
    // Each row remembers where below the dropped folder its file lies, sorted or not.
    QStringList below;
    for (int row = 0; row < 6; ++row)
        below.append(window->BelowFolder(row));
    // Files lying directly in the dropped folder, or dropped alone, have an empty part. The two
    // under inner/ keep "inner/".
    EXPECT_EQ(below, (QStringList{"", "", "", "", "inner/", "inner/"}));
    EXPECT_EQ(Cell(*window, 3, TypeColumn), "M4A");
    EXPECT_EQ(Cell(*window, 4, TypeColumn), "FLAC");
    EXPECT_EQ(window->FileCount, 6);
    EXPECT_TRUE(window->PaneText(0).startsWith("6 file(s)"));
    // Durations of 1 + 2 + 0.3 + about 0.2 + 0.2 + 0.2 come to about 3.9 seconds, truncated to
    // 00:00:03.
    EXPECT_TRUE(window->PaneText(0).endsWith("00:00:03"));
    delete data;
}

// Files of an added folder keep its tree below the output folder; outputs next to their
// sources go beside each, and Open Dir then opens the folder of the last one.
TEST_F(MainCommands, OutputsKeepTheAddedFoldersTreeOrGoNextToTheirSources)
{
    fs::create_directories(dir / "rips/Live/1999");
    Wav("rips/a.wav", 0.2);
    Wav("rips/Live/1999/b.wav", 0.2);
    OpenWithFiles({});
    // LoadPaths takes a folder and a loose file together and loads them in the background.
    window->LoadPaths({Q(dir / "rips"), Q(Wav("loose.wav", 0.2))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(*window) == 3 && !window->Loading(); }, 20000));
    ConversionSettings& settings = window->Store().Settings();
    // PlaceKeepingTree rebuilds each file's folders below the added one inside "out"; the loose
    // file lands directly in "out".
    settings.Placement = PlaceKeepingTree;
    const Converted tree = ConvertToEnd(*window);
    ASSERT_EQ(tree.Windows, 1);
    EXPECT_EQ(tree.State, CConvProg::State::Finished);
    for (const char* output : {"out/a.wav", "out/Live/1999/b.wav", "out/loose.wav"})
        EXPECT_TRUE(fs::exists(dir / output)) << output;

    SetOutputFormat(settings, Flac);
    settings.Placement = PlaceNextToSource;
    settings.FilesAtOnce = 1; // one after another: the last output is the last row's
    // The selection order differs from list order, and list order decides which output comes last.
    Select({"b.wav", "a.wav"});
    int finished = 0;
    QTimer watcher;
    OpenDirAndFinish(watcher, finished);
    // The trigger returns only after the watcher has pressed Open Dir and Finish on the finished
    // progress window.
    window->CommandAction(CZephDlg::ConvertSelected)->trigger();
    watcher.stop();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(fs::exists(dir / "rips/a.flac"));
    EXPECT_TRUE(fs::exists(dir / "rips/Live/1999/b.flac"));
    EXPECT_FALSE(fs::exists(dir / "loose.flac")) << "not selected";
    ASSERT_EQ(tools.Opened.size(), 1u);
    // Open Dir opened the folder of b.flac, the last row converted.
    EXPECT_EQ(tools.Opened[0], QUrl::fromLocalFile(Q(dir / "rips/Live/1999/")));
}

TEST_F(MainCommands, OptionsRefreshTheSummaryEvenWhenCancelled)
{
    OpenWithFiles({});
    window->Store().Settings().OutputFormat = 2;
    // The pane holds a stale text, and OutputFormat is MP3 without a refresh, so only the Options
    // command can restore the right summary.
    window->findChild<QLabel*>("pane2")->setText("stale");
    // Options runs as a modal dialog inside trigger. This timer rejects it from within that loop
    // after 100 ms.
    QTimer::singleShot(100, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("COption") && top->isVisible())
                static_cast<QDialog*>(top)->reject();
    });
    window->CommandAction(CZephDlg::Options)->trigger();
    EXPECT_EQ(window->PaneText(2), "  MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;");
}

// A user's whole session: start, add files, choose WAV in the options, convert all, watch
// the batch finish, open the output folder, close; start again and find the layout kept.
TEST_F(MainCommands, AWholeSessionFromStartToRestart)
{
    // "song two" is half a second at 22050 Hz, mono.
    const QStringList files = {Q(Wav("song one.wav", 1.0)), Q(Wav("song two.wav", 0.5, 22050, 1))};
    {
        window = Open();
        // Without OpenWithFiles the default format stays until the options dialog changes it.
        window->Store().Settings().DesDir = dir / "converted/";
        Add(*window, files);
        ASSERT_EQ(Rows(*window), 2);

        // Options: WAV output, then OK.
        QTimer::singleShot(100, [] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (!top->inherits("COption") || !top->isVisible())
                    continue;
                auto* format = top->findChild<QComboBox*>("1087");
                format->setCurrentIndex(1); // " WAV (Waveform Audio)"
                QTest::mouseClick(top->findChild<QPushButton*>("1"), Qt::LeftButton);
            }
        });
        // Ctrl+O opens Options. The timer armed above picks WAV and presses the button named "1".
        QTest::keyClick(&window->List(), Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(window->PaneText(2).startsWith("  WAV:  Signed 16 bit PCM"));

        // Convert all (F3): the progress window runs the batch to its end.
        int opened = 0;
        QTimer watcher;
        OpenDirAndFinish(watcher, opened);
        // The desktop gives the main window back its activation when the options close.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // F3 converts all rows. The key click returns once the watcher has dismissed the progress
        // window.
        QTest::keyClick(&window->List(), Qt::Key_F3);
        watcher.stop();
        EXPECT_EQ(opened, 1);
        ASSERT_EQ(tools.Opened.size(), 1u);
        EXPECT_EQ(tools.Opened[0], QUrl::fromLocalFile(Q(dir / "converted/")));
        // One second at 44100 Hz is 44100 frames, and the mono source stays mono.
        EXPECT_EQ(ReadSoundFile(dir / "converted/song one.wav").Frames, 44100);
        EXPECT_EQ(ReadSoundFile(dir / "converted/song two.wav").Channels, 1);

        // The layout is changed just before closing, to see it read back on the next Open.
        window->List().SetColumnVisible(ModifiedColumn, false);
        window->close();
        EXPECT_FALSE(window->isVisible());
    }
    // The second Open reads what the first window wrote when it closed.
    window = Open();
    EXPECT_FALSE(window->List().IsColumnShown(ModifiedColumn)) << "the layout is kept";
    EXPECT_TRUE(window->PaneText(2).startsWith("  WAV:")) << "and the settings";
    EXPECT_EQ(window->Store().Settings().DesDir, dir / "converted/");
    EXPECT_EQ(Rows(*window), 0) << "the list itself is not kept";
}

TEST_F(MainCommands, ScreenshotOfTheFormatMenu)
{
    OpenWithFiles({});
    // showNormal and a fixed size give the screenshot a steady frame instead of the maximised
    // default.
    window->showNormal();
    window->resize(900, 500);
    auto* button = window->findChild<QToolButton*>(QString::number(CZephDlg::FormatMenu));
    QMenu* menu = button->menu();
    // popup returns at once; the short wait lets the menu appear before the grab.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    QTest::qWait(50);
    // The screen shows the menu over the window, as a user sees it.
    const QRect area = window->frameGeometry().united(menu->geometry()).intersected(QRect(window->pos(), QSize(420, 200)));
    // Grabbing window 0, the whole screen, includes the popup, which is a separate top-level
    // window.
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString folder = QStringLiteral(ORLENZA_SCREENSHOT_DIR);
    // mkpath creates the folder if it is missing and succeeds if it already exists.
    QDir().mkpath(folder);
    EXPECT_TRUE(screen.save(folder + "/main-window-format-menu.png"));
    menu->hide();
}

TEST_F(MainCommands, ScreenshotOfTheRowMenu)
{
    OpenWithFiles({Q(Wav("a.wav", 1))});
    window->showNormal();
    window->resize(900, 500);
    auto* menu = window->findChild<QMenu*>("143");
    const QRect row = window->List().visualRect(window->List().model()->index(0, 0));
    // Emitting RightClicked does what a right click on row 0 at that point would do: it pops up
    // the row menu.
    emit window->List().RightClicked(0, window->List().viewport()->mapToGlobal(row.center()));
    QTest::qWait(50);
    SaveScreenshot(*menu, QStringLiteral("main-window-row-menu"));
    menu->hide();
}

} // namespace
