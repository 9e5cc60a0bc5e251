/*
 * Checks the main window's file list and the free functions behind it. Window tests build a
 * CZephDlg through MainWindowHarness and add files through Add or through file choices queued in
 * tools. They then read cells, row data and the three status panes. Several close the window and
 * open a new one to see what the profile kept. The plain TEST cases call FormatSummary,
 * BelowFolder, TotalsText, SelectionText and the column-layout and sort-key readers and writers
 * directly, with tables of inputs and expected texts. Loading runs in the background, so tests
 * wait on Loading() and row counts before asserting.
 */
#include "FileLayout.h"
#include "GuiChecks.h"
#include "MainWindowHarness.h"
#include "Processing.h"
#include "ProfileStore.h"
#include "QtPrinters.h"
#include "ReportCtrl.h"
#include "Screenshot.h"
#include "ScriptedTools.h"
#include "FileLoader.h"
#include "StatusTexts.h"
#include "TagChecks.h"
#include "TestAudio.h"
#include "ZephDlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

using MainWindow = MainWindowHarness;

TEST_F(MainWindow, EveryColumnOfTheEntriesItAdds)
{
    const std::string mp3 = dir / "Song.Mp3";
    // 88200 frames at 44100 Hz make two seconds of stereo, encoded at 128 kbps.
    WriteMp3(mp3, 44100, 2, 88200, Signal::Sweep, "-b 128");
    const std::string notes = dir / "notes.txt";
    // 1572864 bytes is 1.5 × 1048576, which the Size column shows as 1.50.
    WriteBytes(notes, std::string(1572864, 'x')); // 1.50 MB
    // Formats beyond WAV and MP3 show what they hold, whatever their name says.
    const std::string flac = dir / "disguised.wav";
    const std::string m4a = dir / "tune.m4a";
    // sox's "-t flac" forces FLAC despite the .wav name: 3 seconds at 32000 Hz, mono.
    ASSERT_EQ(testaudio::Run("sox " + Quote(Wav("flac-source.wav", 3, 32000, 1)) + " -t flac " + Quote(flac)), 0);
    ASSERT_EQ(testaudio::Run("ffmpeg -v error -i " + Quote(Wav("m4a-source.wav", 1.5, 44100, 2)) + " -c:a aac " + Quote(m4a)), 0);
    const QStringList files = {Q(Wav("take1.WAV", 2, 48000)), Q(mp3), Q(Wav("six.wav", 1, 22050, 6)),
                               Q(Wav("short.wav", 0.4, 8000, 1)), Q(Wav("long.wav", 3725.9, 1000, 1)),
                               Q(notes), Q(flac), Q(m4a)};
    auto window = Open();
    Add(*window, files);
    ASSERT_EQ(Rows(*window), 8);

    struct Expected {
        const char* Name;
        const char *Type, *Duration, *Frequency, *Channel;
    };
    // short.wav's 0.4 seconds shows as an empty duration, and long.wav's 3725.9 seconds truncates
    // to 01:02:05.
    const Expected expected[] = {
        {"take1.WAV", "WAV", "00:00:02", "48000 Hz", "2 (Stereo)"},
        {"Song.Mp3", "MP3", "00:00:02", "44100 Hz", "2 (Stereo)"},
        {"six.wav", "WAV", "00:00:01", "22050 Hz", "6"},
        {"short.wav", "WAV", "", "8000 Hz", "1 (Mono)"},
        {"long.wav", "WAV", "01:02:05", "1000 Hz", "1 (Mono)"},
        {"notes.txt", "Unknown", "", "", ""},
        {"disguised.wav", "FLAC", "00:00:03", "32000 Hz", "1 (Mono)"},
        {"tune.m4a", "M4A", "00:00:01", "44100 Hz", "2 (Stereo)"},
    };
    for (const Expected& e : expected) {
        const int row = RowOf(*window, e.Name);
        ASSERT_GE(row, 0) << e.Name;
        // The Path column holds the folder with a trailing slash.
        EXPECT_EQ(Cell(*window, row, PathColumn), Q(dir.Path().string() + "/")) << e.Name;
        EXPECT_EQ(Cell(*window, row, TypeColumn), e.Type) << e.Name;
        EXPECT_EQ(Cell(*window, row, DurationColumn), e.Duration) << e.Name;
        EXPECT_EQ(Cell(*window, row, FrequencyColumn), e.Frequency) << e.Name;
        EXPECT_EQ(Cell(*window, row, ChannelColumn), e.Channel) << e.Name;
        // Modified must be a four-digit year and two-digit fields, separated by slashes, one space
        // and colons, with nothing else around them.
        EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                        .match(Cell(*window, row, ModifiedColumn))
                        .hasMatch())
            << Cell(*window, row, ModifiedColumn).toStdString();
    }
    const int text = RowOf(*window, "notes.txt");
    EXPECT_EQ(Cell(*window, text, SizeColumn), "1.50");
    // An unreadable file still gets a row, flagged Invalid in its row data.
    EXPECT_TRUE(window->List().GetRowData(text)->Invalid);
    // Column 2's foreground is read as the type's colour, pure red for Unknown.
    const QColor typeColour = window->List().model()->index(text, 2).data(Qt::ForegroundRole).value<QColor>();
    EXPECT_EQ(typeColour, QColor(255, 0, 0)) << "Unknown in red";
    EXPECT_TRUE(tools.Messages.empty()) << "notes.txt is marked without a message";

    // The totals: eight files, their megabytes, the durations of the probed ones.
    double megabytes = 0;
    // Megabytes are byte sizes divided by 1048576 and summed over all eight files, the text file
    // included.
    for (const QString& file : files)
        megabytes += static_cast<double>(fs::file_size(file.toStdString())) / 1048576.0;
    EXPECT_EQ(window->FileCount, 8);
    EXPECT_NEAR(window->TotalMB, megabytes, 1e-9);
    EXPECT_EQ(window->PaneText(0), TotalsText(8, megabytes, window->TotalSeconds));
    // The durations 2 + 2 + 1 + 0.4 + 3725.9 + 3 + about 1.5 add to about 3735.8 seconds, which is
    // 1 h 2 min 15 s.
    EXPECT_TRUE(window->PaneText(0).endsWith("01:02:15")) << window->PaneText(0).toStdString();
    EXPECT_EQ(window->PaneText(1), " No file selected");
    // The pane label's tooltip carries the same text without the leading space.
    EXPECT_EQ(window->StatusBar().findChild<QLabel*>("pane1")->toolTip(), "No file selected");

    // The selection pane follows the selection from then on.
    window->List().SetRowStates(RowAny, RowSelected);
    // Processing events before the pane is read lets the selection's change reach it.
    QApplication::processEvents();
    EXPECT_TRUE(window->PaneText(1).startsWith("8 file(s) selected, ")) << window->PaneText(1).toStdString();
    window->List().SetRowStates(RowAny, RowUnselected);
    EXPECT_EQ(window->PaneText(1), "No file selected");
}

// A load that meets one unreadable file says so in the described box; one that meets more
// says it once, at its end, naming each file with its reason. The load never waits for a
// box in between.
TEST_F(MainWindow, ProbeMessagesComeOnceAtTheEndOfTheLoad)
{
    // The WAV has a RIFF start and nothing valid after it; the MP3 is 20000 random bytes.
    const std::string badWav = dir / "broken.wav";
    WriteBytes(badWav, "RIFF not really a wave file at all");
    const std::string badMp3 = dir / "broken.mp3";
    WriteBytes(badMp3, RandomBytes(20000));
    auto window = Open();
    std::vector<int> rowsWhenShown;
    // WhileShown runs as each box is recorded and logs how many rows the list had at that moment.
    tools.WhileShown = [&](const ScriptedTools::Message&) { rowsWhenShown.push_back(Rows(*window)); };

    // A load with one unreadable file gives that file its own box, with no icon.
    Add(*window, {Q(badWav), Q(Wav("good.wav", 0.5))});
    ASSERT_EQ(tools.Messages.size(), 1u);
    EXPECT_EQ(tools.Messages[0].Text.toStdString(), "Error : could not open file : " + badWav);
    EXPECT_EQ(tools.Messages[0].Icon, MessageIcon::None);
    Add(*window, {Q(badMp3)});
    ASSERT_EQ(tools.Messages.size(), 2u);
    // A failure to decode the MP3 comes with an mpg123 prefix and the error icon.
    EXPECT_TRUE(tools.Messages[1].Text.startsWith("Trouble with mpg123: "));
    EXPECT_EQ(tools.Messages[1].Icon, MessageIcon::Error);
    // The broken file keeps its row, typed Unknown.
    EXPECT_EQ(Cell(*window, RowOf(*window, "broken.wav"), TypeColumn), "Unknown");

    // Fifty unreadable files and a good one: one box, after the last file is in the list.
    QStringList files = {Q(Wav("fine.wav", 0.5))};
    for (int i = 0; i < 50; ++i) {
        // Odd i gives an .mp3 of random bytes and even i a fake .wav, 25 of each.
        const std::string bad = dir / ("bad" + std::to_string(i) + (i % 2 ? ".mp3" : ".wav"));
        WriteBytes(bad, i % 2 ? RandomBytes(20000) : "RIFF not really a wave file at all");
        files.append(Q(bad));
    }
    Add(*window, files);
    ASSERT_EQ(tools.Messages.size(), 3u);
    // Three rows from before, plus fine.wav and the 50 bad files, make 54. So the box came after
    // the last file was added.
    EXPECT_EQ(rowsWhenShown.back(), 3 + 51) << "shown once the load had added every file";
    const ScriptedTools::Message& summary = tools.Messages.back();
    EXPECT_EQ(summary.Icon, MessageIcon::Error);
    EXPECT_TRUE(summary.Text.startsWith("50 files could not be read.")) << summary.Text.toStdString();
    // The text and details together must not name fine.wav. In the details, each bad file has its
    // own line: full path, colon, then its reason.
    const QString all = summary.Text + summary.Details;
    for (int i = 0; i < 50; ++i) {
        const QString name = QString("bad%1%2").arg(i).arg(i % 2 ? ".mp3" : ".wav");
        EXPECT_TRUE(summary.Details.contains(dir.Path().string().c_str() + QString("/") + name + ": "
                                             + (i % 2 ? "Trouble with mpg123: " : "Error : could not open file : ")))
            << name.toStdString();
    }
    EXPECT_FALSE(all.contains("fine.wav"));
}

TEST(FormatSummary, DescribesEverySetting)
{
    struct Case {
        std::int16_t Format, SubFormat, WavFreq;
        std::int32_t WavChannel;
        std::int16_t Bits, LameChannel, Mp3Freq;
        const char* Text;
    };
    // Format 2 is MP3 and 1 is WAV. For example, LameBits 16, Mp3Freq 8 and LameChannel 2 read as
    // "CBR 320 kbps; 44100 Hz; Stereo".
    const Case cases[] = {
        {2, 1, 0, 0, 11, 0, 0, "MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;"},
        {1, 1, 1, 1, 11, 0, 0, "WAV:  Signed 16 bit PCM  8000 Hz; Mono;"},
        {1, 0, 8, 2, 11, 0, 0, "WAV:  Unsigned 8 bit PCM 44100 Hz; Stereo;"},
        {1, 1, 0, 0, 11, 0, 0, "WAV:  Signed 16 bit PCM Automatic Frequency; Automatic Channel;"},
        {2, 1, 0, 0, 0, 1, 2, "MP3:  CBR   8 kbps; 11025 Hz; Mono;"},
        {2, 1, 0, 0, 16, 2, 8, "MP3:  CBR 320 kbps; 44100 Hz; Stereo;"},
        // Values no dialog writes say what the converter makes of them.
        {2, 1, 0, 0, 40, 5, 12, "MP3:  CBR 128 kbps; Automatic Frequency; Stereo;"},
        {1, 7, 0, 6, 11, 0, 0, "WAV:  Signed 16 bit PCM Automatic Frequency; 6 Channels;"},
        {1, 1, 0, 500, 11, 0, 0, "WAV:  Signed 16 bit PCM Automatic Frequency; Automatic Channel;"},
        {9, 1, 0, 0, 11, 0, 0, "Unknown output format 9: nothing can be converted;"},
    };
    // Each case starts from a fresh ConversionSettings, so any field it leaves alone keeps its
    // default.
    for (const Case& c : cases) {
        ConversionSettings s;
        s.OutputFormat = c.Format;
        s.WavSubFormat = c.SubFormat;
        s.WavFreq = c.WavFreq;
        s.WavChannel = c.WavChannel;
        s.LameBits = c.Bits;
        s.LameChannel = c.LameChannel;
        s.Mp3Freq = c.Mp3Freq;
        EXPECT_EQ(FormatSummary(s), c.Text);
    }
}

TEST(BelowFolder, IsThePartOfTheFilesFolderBelowTheAddedOne)
{
    // The added folder is normalised: "." segments and doubled slashes are ignored, and the result
    // ends in a slash. A sibling that only begins with the same letters ("rips2") is not below
    // "rips".
    const struct {
        const char* Added;
        const char* Folder;
        const char* Below;
    } cases[] = {
        {"/music/rips", "/music/rips/Live/1999/", "Live/1999/"},
        {"/music/rips/", "/music/rips/Live/", "Live/"},
        {"/music/./rips//", "/music/rips/Live/", "Live/"},
        {"/music/rips/", "/music/rips//Live/", "Live/"},
        {"/music/rips", "/music/rips/", ""},
        {"/music/rips", "/music/rips2/Live/", ""}, // a longer name is no folder below
        {"/", "/music/", "music/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BelowFolder(c.Added, c.Folder), c.Below) << c.Added << " " << c.Folder;
}

// The settings that change the sound follow the format; the default summary is the
// described one.
TEST(FormatSummary, NamesWhatChangesTheSound)
{
    // The captureless lambdas below convert to this function pointer, and each one changes a
    // default ConversionSettings.
    struct Case {
        void (*Set)(ConversionSettings&);
        const char* Text;
    };
    // Extra clauses follow the channel in a fixed order: Full band, Full precision, then
    // Normalised. An unknown format drops them all.
    const Case cases[] = {
        {[](ConversionSettings&) {}, "MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;"},
        {[](ConversionSettings& s) { s.Loudness = -16; },
         "MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel; Normalised to -16 LUFS;"},
        {[](ConversionSettings& s) { s.OutputFormat = 1, s.Loudness = -23.5; },
         "WAV:  Signed 16 bit PCM Automatic Frequency; Automatic Channel; Normalised to -23.5 LUFS;"},
        {[](ConversionSettings& s) { s.FullBand = true; },
         "MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel; Full band;"},
        {[](ConversionSettings& s) { s.OutputFormat = 1, s.FullPrecision = true; },
         "WAV:  Signed 16 bit PCM Automatic Frequency; Automatic Channel; Full precision;"},
        {[](ConversionSettings& s) { SetOutputFormat(s, 3), s.FullBand = s.FullPrecision = true, s.Loudness = -14; },
         "FLAC:  Signed 16 bit, level 5; Automatic Frequency; Automatic Channel; Full band; Full precision; "
         "Normalised to -14 LUFS;"},
        {[](ConversionSettings& s) { s.OutputFormat = 9, s.FullBand = true, s.Loudness = -16; },
         "Unknown output format 9: nothing can be converted;"},
        // Tags, names, places and speed leave the sound as it is.
        {[](ConversionSettings& s) {
             // Comma operators chain several assignments into one statement.
             s.ReplayGain = s.SafeNames = s.KeepTime = s.KeepGoing = s.Id3v24 = true, s.Tags = false;
             s.Placement = PlaceNextToSource, s.Existing = SkipWhenExists, s.NamePattern = "{artist}/{title}";
             s.FilesAtOnce = 1, s.EncoderThreads = 2, s.TruePeak = -3;
         },
         "MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;"},
    };
    for (const Case& c : cases) {
        ConversionSettings s;
        c.Set(s);
        EXPECT_EQ(FormatSummary(s), c.Text);
    }
}

TEST(FormatSummary, DescribesTheFormatsBeyondWavAndMp3)
{
    struct Case {
        void (*Set)(ConversionSettings&);
        const char* Text;
    };
    // Mp3VbrQuality 2 turns CBR into VBR. Mp3Freq 8 with Mp3Freq48000 reads 48000 Hz instead of
    // 44100. SetOutputFormat 3, 4 and 5 give FLAC, Opus and Ogg Vorbis. Out-of-range values fall
    // back to the defaults: VBR quality 12, FLAC at 8 bits, level 11 or 44000 Hz, and Opus at 500
    // kbps or 44100 Hz.
    const Case cases[] = {
        {[](ConversionSettings& s) { s.Mp3VbrQuality = 2; }, "MP3:  VBR quality 2; Automatic Frequency; Automatic Channel;"},
        {[](ConversionSettings& s) { s.Mp3Freq = 8, s.Mp3Freq48000 = true, s.LameChannel = 1; },
         "MP3:  CBR 128 kbps; 48000 Hz; Mono;"},
        {[](ConversionSettings& s) { s.OutputFormat = 1, s.WavFreq = 8, s.WavFreq48000 = true; },
         "WAV:  Signed 16 bit PCM 48000 Hz; Automatic Channel;"},
        {[](ConversionSettings& s) { SetOutputFormat(s, 3); }, "FLAC:  Signed 16 bit, level 5; Automatic Frequency; Automatic Channel;"},
        {[](ConversionSettings& s) { SetOutputFormat(s, 3), s.FlacBits = 24, s.FlacLevel = 8, s.FlacRate = 48000, s.FlacChannel = 2; },
         "FLAC:  Signed 24 bit, level 8; 48000 Hz; Stereo;"},
        {[](ConversionSettings& s) { SetOutputFormat(s, 4); }, "Opus:   64 kbps; Automatic Frequency; Automatic Channel;"},
        {[](ConversionSettings& s) { SetOutputFormat(s, 4), s.OpusBitrate = 24, s.OpusRate = 16000, s.OpusChannel = 1; },
         "Opus:   24 kbps; 16000 Hz; Mono;"},
        {[](ConversionSettings& s) { SetOutputFormat(s, 5); }, "Ogg Vorbis:  Nominal 128 kbps; Automatic Frequency; Automatic Channel;"},
        {[](ConversionSettings& s) { SetOutputFormat(s, 5), s.VorbisBitrate = 320, s.VorbisRate = 22050; },
         "Ogg Vorbis:  Nominal 320 kbps; 22050 Hz; Automatic Channel;"},
        // Values no dialog writes say what the converter makes of them.
        {[](ConversionSettings& s) { s.Mp3VbrQuality = 12; }, "MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;"},
        {[](ConversionSettings& s) { SetOutputFormat(s, 3), s.FlacBits = 8, s.FlacLevel = 11, s.FlacRate = 44000; },
         "FLAC:  Signed 16 bit, level 5; Automatic Frequency; Automatic Channel;"},
        {[](ConversionSettings& s) { SetOutputFormat(s, 4), s.OpusBitrate = 500, s.OpusRate = 44100; },
         "Opus:   64 kbps; Automatic Frequency; Automatic Channel;"},
    };
    for (const Case& c : cases) {
        ConversionSettings s;
        c.Set(s);
        EXPECT_EQ(FormatSummary(s), c.Text);
    }
}

TEST(StatusTexts, TotalsAndSelection)
{
    // Zero files read "No file". Seconds are truncated (3725.9 gives 01:02:05, 59.9 gives
    // 00:00:59) and hours go past 99 (360000 s gives 100:00:00). Megabytes round to two places
    // (10.556 gives 10.56, 0.004 gives 0.00).
    EXPECT_EQ(TotalsText(0, 0, 0), "No file");
    EXPECT_EQ(TotalsText(3, 1.5, 3725.9), "3 file(s)   1.50 MB   01:02:05");
    EXPECT_EQ(TotalsText(1, 0.004, 360000), "1 file(s)   0.00 MB   100:00:00");
    EXPECT_EQ(SelectionText(0, 0, 0), "No file selected");
    EXPECT_EQ(SelectionText(2, 10.556, 59.9), "2 file(s) selected, 10.56 MB   00:00:59");
}

TEST(FileLayoutEntries, ReadWhatWasWrittenAndDefaultWhatIsNot)
{
    ColumnLayout layout;
    // A full layout: every column stored, Type hidden and Artist shown.
    layout.StoredColumns = FileColumnCount;
    layout.Shown[TypeColumn] = false;
    layout.Shown[ArtistColumn] = true;
    layout.Widths = {200, 170, 60, 90, 130, 80, 100, 70, 140, 110, 100, 40, 70, 45};
    const QByteArray column = WriteColumnLayout(layout);
    // Each column takes an eight-byte record.
    ASSERT_EQ(column.size(), FileColumnCount * 8);
    // Bytes 16 to 23 are the third column's record.
    EXPECT_EQ(column.mid(16, 8), QByteArray("\x00\x00\x00\x00\x3c\x00\x00\x00", 8)) << "little-endian records";
    const ColumnLayout read = ReadColumnLayout(column);
    EXPECT_EQ(read.StoredColumns, FileColumnCount);
    EXPECT_EQ(read.Shown, layout.Shown);
    EXPECT_EQ(read.Widths, layout.Widths);

    // An entry of the eight columns, as written before the tag columns, reads as then;
    // the tag columns take their defaults: hidden, at their default widths.
    const ColumnLayout eight = ReadColumnLayout(column.left(64));
    EXPECT_EQ(eight.StoredColumns, DescribedColumnCount);
    for (int c = 0; c < FileColumnCount; ++c) {
        const bool described = c < DescribedColumnCount;
        EXPECT_EQ(eight.Shown[c], described ? layout.Shown[c] : false) << c;
        EXPECT_EQ(eight.Widths[c], described ? layout.Widths[c] : DefaultColumnWidths[c]) << c;
    }
    // One byte short of eight records counts as no entry at all, so every width and flag takes its
    // default.
    const ColumnLayout missing = ReadColumnLayout(column.left(63));
    EXPECT_EQ(missing.StoredColumns, 0) << "shorter than 64 bytes is missing";
    EXPECT_EQ(missing.Widths, DefaultColumnWidths);
    EXPECT_EQ(missing.Shown, ColumnLayout{}.Shown);
    EXPECT_TRUE(missing.Shown[ChannelColumn]);
    EXPECT_FALSE(missing.Shown[TitleColumn]);

    const std::vector<ColumnSortInfo> keys = {{0, 1}, {3, 0}, {TrackColumn, 1}};
    // Sort keys round-trip, and trailing bytes that do not make up a whole key are dropped.
    EXPECT_EQ(ReadSortKeys(WriteSortKeys(keys)), keys);
    EXPECT_EQ(ReadSortKeys(WriteSortKeys(keys) + "abc"), keys) << "a trailing partial record is ignored";
    const std::vector<ColumnSortInfo> byName = {{0, 1}};
    // Without a usable key the list falls back to a single key, column 0 with direction 1.
    EXPECT_EQ(ReadSortKeys(QByteArray()), byName);
    EXPECT_EQ(ReadSortKeys(QByteArray("1234567")), byName);
    // A key naming a column past the last one is rejected the same way.
    EXPECT_EQ(ReadSortKeys(WriteSortKeys({{FileColumnCount, 1}})), byName) << "no such column";
}

// Entries the program never writes: more keys than a list keeps, every column hidden.
TEST(FileLayoutEntries, HostileEntriesAreCutToWhatTheListCanUse)
{
    std::vector<ColumnSortInfo> many;
    // 100000 keys cycling through every column and both directions.
    for (int i = 0; i < 100000; ++i)
        many.push_back({i % FileColumnCount, i % 2});
    const std::vector<ColumnSortInfo> read = ReadSortKeys(WriteSortKeys(many));
    // Only the first MaxSortKeys keys survive, in their stored order.
    EXPECT_EQ(read, std::vector<ColumnSortInfo>(many.begin(), many.begin() + MaxSortKeys))
        << "keys beyond the six a list keeps are ignored";

    ColumnLayout hidden;
    hidden.Shown.fill(false);
    const ColumnLayout layout = ReadColumnLayout(WriteColumnLayout(hidden));
    // Name and Path are shown whatever the entry says, so at least two columns stay visible.
    for (int column = 0; column < FileColumnCount; ++column)
        EXPECT_EQ(layout.Shown[column], column == NameColumn || column == PathColumn) << column;
}

TEST_F(MainWindow, AStoredLayoutWithEveryColumnHiddenStillShowsNameAndPath)
{
    ColumnLayout hidden;
    hidden.StoredColumns = FileColumnCount;
    hidden.Shown.fill(false);
    // The entry is written to the profile before Open, so the window starts from it.
    ASSERT_TRUE(WriteProfileBinary(FileListSection, ColumnEntry, WriteColumnLayout(hidden)));
    {
        auto window = Open();
        EXPECT_TRUE(window->List().IsColumnShown(NameColumn));
        EXPECT_TRUE(window->List().IsColumnShown(PathColumn));
        EXPECT_FALSE(window->List().IsColumnShown(TypeColumn));
        // Name also gets a nonzero width, not just a shown flag.
        EXPECT_GT(window->List().header()->sectionSize(NameColumn), 0);
        // The header's menu is there to show the others again.
        std::unique_ptr<QMenu> menu(window->List().BuildHeaderMenu());
        // Header-menu actions are indexed by column, so this toggles Type.
        menu->actions()[TypeColumn]->trigger();
        EXPECT_TRUE(window->List().IsColumnShown(TypeColumn));
        window->close();
    }
    // Closing wrote the layout back: Name, Path and the re-shown Type, while Size stays hidden.
    const ColumnLayout written = ReadColumnLayout(GetProfileBinary(FileListSection, ColumnEntry));
    EXPECT_TRUE(written.Shown[NameColumn] && written.Shown[PathColumn] && written.Shown[TypeColumn]);
    EXPECT_FALSE(written.Shown[SizeColumn]);
}

TEST_F(MainWindow, LayoutAndSortKeysSurviveARestart)
{
    const QStringList files = {Q(Wav("b.wav", 3)), Q(Wav("a.wav", 1)), Q(Wav("c.wav", 2))};
    {
        auto window = Open();
        // The default sort key is Name with direction 1.
        EXPECT_EQ(window->List().SortKeys(), (std::vector<ColumnSortInfo>{{NameColumn, 1}}));
        window->List().SetColumnVisible(TypeColumn, false);
        window->List().SetColumnWidth(NameColumn, 222);
        // Duration twice (descending), so Duration is primary, then Name.
        QHeaderView* header = window->List().header();
        // The second click leaves Duration first with direction 0 and pushes Name to second place.
        for (int click = 0; click < 2; ++click)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(DurationColumn) + 10, header->height() / 2));
        ASSERT_EQ(window->List().SortKeys(), (std::vector<ColumnSortInfo>{{DurationColumn, 0}, {NameColumn, 1}}));
        window->close();
        EXPECT_FALSE(window->isVisible());
    }
    auto window = Open();
    EXPECT_FALSE(window->List().IsColumnShown(TypeColumn));
    EXPECT_EQ(window->List().header()->sectionSize(NameColumn), 222);
    EXPECT_EQ(window->List().SortKeys(), (std::vector<ColumnSortInfo>{{DurationColumn, 0}, {NameColumn, 1}}));
    // SavedWidth holds the width Type had before it was hidden, which is at least its default.
    const int typeWidth = window->List().GetColumnState(TypeColumn)->SavedWidth;
    EXPECT_GE(typeWidth, DefaultColumnWidths[TypeColumn]);
    window->List().SetColumnVisible(TypeColumn, true);
    EXPECT_EQ(window->List().header()->sectionSize(TypeColumn), typeWidth) << "the width it had when hidden";

    Add(*window, files);
    // With Duration first in direction 0, b.wav (3 s) leads and a.wav (1 s) ends.
    EXPECT_EQ(Cell(*window, 0, NameColumn), "b.wav") << "sorted by the saved keys: longest first";
    EXPECT_EQ(Cell(*window, 2, NameColumn), "a.wav");
}

// The tag columns: hidden until the header menu shows them, sorted (Track and Year as
// numbers), and kept with the layout over a restart.
TEST_F(MainWindow, TagColumnsAreHiddenUntilShownSortAndAreKept)
{
    // a.mp3 has every field, while c.flac lacks artist, album and genre. Track and date come in
    // several forms, such as "2/12", "10" and a full date.
    const struct {
        const char* Name;
        TagTexts Tags;
    } songs[] = {
        {"a.mp3", {{"title", "Zeta"}, {"artist", "Bo"}, {"album", "One"}, {"track", "2/12"}, {"genre", "Jazz"}, {"date", "2021"}}},
        {"b.opus", {{"title", "Alpha"}, {"artist", "Al"}, {"album", "Two"}, {"track", "10"}, {"genre", "Rock"}, {"date", "1999-02-03"}}},
        {"c.flac", {{"title", "Mid"}, {"track", "9"}, {"date", "2005"}}},
    };
    QStringList files;
    // Each kind of source holds its tags in its own way: ID3v2, Vorbis comments in Ogg, in FLAC.
    for (const auto& song : songs) {
        const std::string name = song.Name;
        // MP3s get their tags from MakeTaggedMp3. The others are encoded by ffmpeg with libopus or
        // flac.
        if (name.ends_with(".mp3"))
            MakeTaggedMp3(dir / name, song.Tags, "", 3, 0.3);
        else
            MakeTaggedSource(dir / name, name.ends_with(".opus") ? "-c:a libopus" : "-c:a flac", song.Tags, 0.3);
        files.append(Q(dir / name));
    }
    // Tag columns may lie right of the view, so the view is scrolled to the column before its
    // section position is used for the click.
    const auto click = [](CZephDlg& window, int column) {
        window.List().scrollTo(window.List().model()->index(0, column));
        QHeaderView* header = window.List().header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    std::vector<ColumnSortInfo> keys;
    // Reads the Name column from top to bottom in list order.
    const auto names = [](CZephDlg& window) {
        QStringList order;
        for (int row = 0; row < window.List().CountRows(RowAny); ++row)
            order.append(Cell(window, row, NameColumn));
        return order;
    };
    {
        auto window = Open();
        Add(*window, files);
        std::unique_ptr<QMenu> menu(window->List().BuildHeaderMenu());
        const QList<QAction*> actions = menu->actions();
        // Title through Year start hidden, and each has an enabled, unchecked header-menu item
        // found by its heading. All but Artist are shown, so the restart can prove that a hidden
        // one stays hidden.
        for (int column = TitleColumn; column <= YearColumn; ++column) {
            EXPECT_FALSE(window->List().IsColumnShown(column)) << column;
            const auto item = std::find_if(actions.begin(), actions.end(), [&](QAction* action) {
                return action->text() == FileColumns[column].Heading;
            });
            ASSERT_NE(item, actions.end()) << column;
            EXPECT_TRUE((*item)->isEnabled());
            EXPECT_FALSE((*item)->isChecked());
            if (column != ArtistColumn)
                (*item)->trigger();
        }
        EXPECT_TRUE(window->List().IsColumnShown(TrackColumn));
        EXPECT_GT(window->List().header()->sectionSize(TrackColumn), 0);
        EXPECT_FALSE(window->List().IsColumnShown(ArtistColumn));
        const int row = RowOf(*window, "b.opus");
        EXPECT_EQ(Cell(*window, row, TitleColumn), "Alpha");
        // Artist still holds its value while hidden.
        EXPECT_EQ(Cell(*window, row, ArtistColumn), "Al");
        EXPECT_EQ(Cell(*window, row, AlbumColumn), "Two");
        EXPECT_EQ(Cell(*window, row, TrackColumn), "10");
        EXPECT_EQ(Cell(*window, row, GenreColumn), "Rock");
        // The Year column takes only the year from "1999-02-03".
        EXPECT_EQ(Cell(*window, row, YearColumn), "1999");

        click(*window, TrackColumn);
        // Tracks sort as numbers (2, 9, 10); a text sort would put "10" before "2".
        EXPECT_EQ(names(*window), QStringList({"a.mp3", "c.flac", "b.opus"})) << "2, 9, 10: as numbers";
        click(*window, YearColumn);
        // The years are 1999, 2005 and 2021.
        EXPECT_EQ(names(*window), QStringList({"b.opus", "c.flac", "a.mp3"}));
        click(*window, TitleColumn);
        EXPECT_EQ(names(*window), QStringList({"b.opus", "c.flac", "a.mp3"})) << "Alpha, Mid, Zeta";
        // Two more clicks make Track primary again and then reverse it, giving 10, 9, 2.
        click(*window, TrackColumn);
        click(*window, TrackColumn);
        keys = window->List().SortKeys();
        ASSERT_EQ(keys.front(), (ColumnSortInfo{TrackColumn, 0}));
        EXPECT_EQ(names(*window), QStringList({"b.opus", "c.flac", "a.mp3"})) << "10, 9, 2";
        window->close();
    }
    // The reopened window shows the chosen tag columns, keeps Artist hidden and reuses the sort
    // keys saved at close.
    auto window = Open();
    for (int column : {TitleColumn, AlbumColumn, TrackColumn, GenreColumn, YearColumn})
        EXPECT_TRUE(window->List().IsColumnShown(column)) << column;
    EXPECT_FALSE(window->List().IsColumnShown(ArtistColumn));
    EXPECT_EQ(window->List().SortKeys(), keys);
    Add(*window, files);
    EXPECT_EQ(names(*window), QStringList({"b.opus", "c.flac", "a.mp3"})) << "sorted by the kept keys";
    // Scrolling fully right puts the tag columns into the screenshot.
    window->List().horizontalScrollBar()->setValue(window->List().horizontalScrollBar()->maximum());
    SaveScreenshot(*window, QStringLiteral("main-window-tag-columns"));
}

TEST_F(MainWindow, CancellingALoadKeepsWhatWasAddedSortedAndCounted)
{
    QStringList files;
    // Names are padded to four digits (f0001 to f2000), so text order matches number order. The
    // list is built from f2000 downwards, so only sorting puts the rows in ascending order.
    for (int i = 2000; i > 0; --i)
        files.append(Q(Wav(QString("f%1.wav").arg(i, 4, 10, QChar('0')).toStdString(), 0.01, 8000, 1)));
    auto window = Open();
    // Cancel is pressed as the loading dialog names the hundredth file: the load stops
    // after the file it is reading then, far from the end.
    auto* loading = window->findChild<CProcessing*>();
    QObject::connect(loading, &QWidget::windowTitleChanged, [&](const QString& title) {
        // files[99] is f1901. The button named "3" is clicked once the title ends with it.
        if (title.endsWith(files[99]))
            loading->findChild<QPushButton*>("3")->click();
    });
    // The queued list is what the next file picker returns.
    tools.FileChoices.push_back(files);
    window->CommandAction(CZephDlg::AddFiles)->trigger();
    // The long timeout leaves room for up to 2000 files to be probed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Loading(); }, 30000));

    const int rows = Rows(*window);
    EXPECT_GE(rows, 100);
    EXPECT_LT(rows, 2000) << "the load stopped";
    // Strictly rising names prove that the kept rows are sorted, with no duplicates.
    for (int row = 1; row < rows; ++row)
        EXPECT_LT(Cell(*window, row - 1, NameColumn), Cell(*window, row, NameColumn));
    EXPECT_EQ(window->FileCount, rows);
    EXPECT_EQ(window->PaneText(0), TotalsText(rows, window->TotalMB, window->TotalSeconds));
    EXPECT_TRUE(window->PaneText(0).startsWith(QString("%1 file(s)").arg(rows)));
}

TEST_F(MainWindow, WhileLoadingCloseIsRefusedConvertDoesNothingAndDeleteEndsTheLoad)
{
    QStringList files;
    // 300 short files keep the load running while the checks below are made.
    for (int i = 0; i < 300; ++i)
        files.append(Q(Wav("g" + std::to_string(i) + ".wav", 0.01, 8000, 1)));
    auto window = Open();
    tools.FileChoices.push_back(files);
    window->CommandAction(CZephDlg::AddFiles)->trigger();
    // Loading is already set when trigger returns, because the load goes on in the background.
    ASSERT_TRUE(window->Loading());
    EXPECT_EQ(window->windowTitle(), "Loading files, this may takes up to minutes, please wait...");

    window->close();
    EXPECT_TRUE(window->isVisible()) << "no closing while loading";
    // Converting opens no progress window while a load runs.
    EXPECT_EQ(ConvertOpensAProgressWindow(*window), 0);

    // The load must have added rows before one can be selected and deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(*window) >= 20; }, 30000));
    window->List().selectionModel()->select(window->List().model()->index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(&window->List(), Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Loading(); }, 10000));
    EXPECT_LT(Rows(*window), 300) << "Delete ended the load after the current file";
    // The count and the title return to their idle values once the load ends.
    EXPECT_EQ(window->FileCount, Rows(*window));
    EXPECT_EQ(window->windowTitle(), "Orlenza");
}

TEST_F(MainWindow, AddFilesDuringALoadStopsItAndStartsTheNextWithItsFiles)
{
    QStringList first;
    for (int i = 0; i < 300; ++i)
        first.append(Q(Wav("first" + std::to_string(i) + ".wav", 0.01, 8000, 1)));
    const QStringList second = {Q(Wav("zz-late-1.wav", 0.2)), Q(Wav("zz-late-2.wav", 0.2))};
    auto window = Open();
    tools.FileChoices.push_back(first);
    window->CommandAction(CZephDlg::AddFiles)->trigger();
    // The first load is under way, with at least 20 rows in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(*window) >= 20; }, 30000));
    // Add picks the second choice and starts a new load, which stops the first.
    Add(*window, second);

    // What the first load had read before it stopped stays; the second adds its own.
    const int rows = Rows(*window);
    EXPECT_GE(RowOf(*window, "zz-late-1.wav"), 0);
    EXPECT_GE(RowOf(*window, "zz-late-2.wav"), 0);
    EXPECT_EQ(window->FileCount, rows);
    // After a short pause, an unchanged row count means no late rows came from the first load.
    QTest::qWait(100);
    EXPECT_EQ(Rows(*window), rows) << "nothing of the first load comes after the second's end";
    for (int row = 1; row < rows; ++row)
        EXPECT_LT(Cell(*window, row - 1, NameColumn), Cell(*window, row, NameColumn));
}

TEST_F(MainWindow, TwoQuickFilesNeverShowTheLoadingDialog)
{
    auto window = Open();
    CProcessing* loading = window->findChild<CProcessing*>();
    ASSERT_NE(loading, nullptr);
    bool shown = false;
    tools.FileChoices.push_back({Q(Wav("q1.wav", 0.1)), Q(Wav("q2.wav", 0.1))});
    window->CommandAction(CZephDlg::AddFiles)->trigger();
    // Polls every millisecond while loading and notes any moment the dialog was visible.
    while (window->Loading()) {
        shown = shown || loading->isVisible();
        QTest::qWait(1);
    }
    // Waiting past ShowDelayMilliseconds also catches a dialog shown late by its delay.
    QTest::qWait(CProcessing::ShowDelayMilliseconds + 100);
    EXPECT_FALSE(shown || loading->isVisible());
    EXPECT_EQ(Rows(*window), 2);
}

TEST_F(MainWindow, CancellingTheFileDialogChangesNothing)
{
    auto window = Open();
    window->CommandAction(CZephDlg::AddFiles)->trigger(); // no choice queued: cancelled
    EXPECT_FALSE(window->Loading());
    EXPECT_EQ(window->windowTitle(), "Orlenza");
    // The picker was still opened once, and its filters were recorded.
    ASSERT_EQ(tools.FilePickers.size(), 1u);
    // Every format Orlenza reads first, then the three of the described dialog as they were.
    const QStringList filters = tools.FilePickers[0].Filters;
    ASSERT_EQ(filters.size(), 4);
    EXPECT_TRUE(filters[0].startsWith("All Supported Audio Files (*.wav ")) << filters[0].toStdString();
    for (const char* pattern : {"*.mp3", "*.flac", "*.ogg", "*.opus", "*.aiff", "*.m4a", "*.aac", "*.wma", "*.ac3"})
        EXPECT_TRUE(filters[0].split(QRegularExpression("[ ()]")).contains(pattern)) << pattern;
    // The first filter is followed by three fixed ones, and the default suffix is mp3.
    EXPECT_EQ(filters.mid(1), (QStringList{"Audio Files (*.mp3 *.wav)", "Mp3 File (*.mp3)", "Wav File (*.wav)"}));
    EXPECT_EQ(tools.FilePickers[0].DefaultSuffix, "mp3");
}

TEST_F(MainWindow, EscapeAndEnterDoNothing)
{
    auto window = Open();
    // Each key goes both to the list and to the window itself; the window must stay open after all
    // of them.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&window->List(), key);
        QTest::keyClick(window.get(), key);
    }
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindow, StartsMaximisedWithTheDefaultFormatAndComesBackWhereItWas)
{
    {
        auto window = Open();
        EXPECT_TRUE(window->isMaximized()) << "nothing stored: maximised";
        EXPECT_EQ(window->PaneText(2), "  MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;");
        // The totals pane stays blank until files are added.
        EXPECT_EQ(window->PaneText(0), "") << "empty until the first files are added";
        window->showNormal();
        // Leaving the maximised state takes effect later, so the geometry is set only after it
        // has.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isMaximized(); }));
        window->setGeometry(100, 80, 900, 600);
        // Waiting for the new width ensures that close stores the new geometry.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 900; }));
        window->close();
    }
    auto window = Open();
    EXPECT_FALSE(window->isMaximized());
    // The stored geometry comes back exactly, and the window is not maximised.
    EXPECT_EQ(window->geometry(), QRect(100, 80, 900, 600));
}

TEST_F(MainWindow, Screenshots)
{
    const std::string mp3 = dir / "Interview (take 2).mp3";
    // 22050 × 3 frames at 22050 Hz make three seconds of mono at 64 kbps.
    WriteMp3(mp3, 22050, 1, 22050 * 3, Signal::Sweep, "-b 64");
    WriteBytes(dir / "cover notes.txt", "liner notes");
    const QStringList files = {Q(Wav("Morning Raga.wav", 3, 48000)), Q(Wav("10 Finale.wav", 2)), Q(mp3),
                               Q(Wav("field recording, river bank.wav", 1.5, 44100, 6)),
                               Q(dir / "cover notes.txt")};
    {
        // A separate window for the empty screenshot, closed before the next Open.
        auto empty = Open();
        empty->showNormal();
        empty->resize(1000, 620);
        QTest::qWait(50);
        SaveScreenshot(*empty, "main-window-empty");
        empty->close();
    }
    auto window = Open();
    window->showNormal();
    window->resize(1000, 620);
    Add(*window, files);
    window->List().selectionModel()->select(window->List().model()->index(1, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::qWait(50);
    SaveScreenshot(*window, "main-window-loaded");
    // LayoutProblems must find nothing in the loaded window; on failure every entry is printed.
    const auto problems = LayoutProblems(*window);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    const int modified = RowOf(*window, "10 Finale.wav");
    // The Modified column's default width must be at least the drawn width of a date.
    EXPECT_GE(window->List().header()->sectionSize(ModifiedColumn),
              window->List().fontMetrics().horizontalAdvance(Cell(*window, modified, ModifiedColumn)))
        << "a date fits its column at the default width";

    // Under a dark desktop theme: the same shading in the palette's own tints.
    window->setPalette(DarkPalette());
    // SortKeys() is assigned through; SortRows then re-sorts every row by Size with direction 1.
    window->List().SortKeys() = {{SizeColumn, 1}};
    window->List().SortRows(0, Rows(*window) - 1, true);
    QTest::qWait(50);
    SaveScreenshot(*window, "main-window-dark");
}

} // namespace
