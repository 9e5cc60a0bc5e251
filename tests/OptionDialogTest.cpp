/*
 * Tests for the options dialog COption: each test fills the ConversionSettings held by a
 * SettingsStore, opens the dialog, drives its controls by id with simulated clicks and key
 * presses, and compares the settings after OK or Cancel with an edited copy taken before. The
 * ScriptedTools member supplies the folders picked and the answers to questions, and records the
 * messages and pickers the dialog shows. Parameterised suites cover the formats beyond MP3 and
 * WAV, and every setting of the More page, which also goes through SaveSettings and LoadSettings
 * and back into the page. Other tests check the geometry of the format page against a table in
 * dialog units, keyboard access to the More page, layout problems and screenshots.
 */
#include "AudioFormat.h"
#include "GuiChecks.h"
#include "Option.h"
#include "QtPrinters.h"
#include "Screenshot.h"
#include "ScriptedTools.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The first entry of the rate and channel lists, leading space included; every entry is compared
// as the exact text the combo box shows.
const QString Automatic = QStringLiteral(" Automatic (Fastest & Optimal Way, Recommended)");

// Members are built in the order declared, so the store exists before settings binds to it, and
// destroyed in reverse, so the dialog goes before the store and the tools it uses.
class OptionDialog : public ::testing::Test {
public:
    ScriptedTools tools;
    SettingsStore store;
    // A reference into the store: what a test assigns here is what the dialog reads when opened,
    // and what OK writes lands here.
    ConversionSettings& settings = store.Settings();
    std::unique_ptr<COption> dialog;

    OptionDialog()
    {
        // DesDir is assigned after Start, so every test begins from this fixed folder with its
        // closing slash.
        store.Start();
        settings.DesDir = "/data/out/";
    }

    COption& Open()
    {
        // Replacing the pointer destroys any earlier dialog, so a test that calls Open twice sees
        // a new dialog read the settings afresh.
        dialog = std::make_unique<COption>(store);
        dialog->show();
        // Geometry and visibility checks only mean something once the window is on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }

    // A control of either page by its id.
    QWidget* Find(int id) const
    {
        QWidget* control = dialog->Control(id);
        // Controls that Control does not return are looked up by an object name equal to the
        // decimal id.
        return control ? control : dialog->findChild<QWidget*>(QString::number(id));
    }
    // Null when the control is not a combo box; the test then fails on the null it gets.
    QComboBox* Box(int id) const { return qobject_cast<QComboBox*>(Find(id)); }
    QTabBar* Tabs() const { return qobject_cast<QTabBar*>(Find(COption::TabsId)); }
    QWidget* MorePage() const { return Find(COption::MorePageId); }
    // What a control shows: a list's selection, a text, a spin box's text, a check mark.
    QString Text(int id) const
    {
        // The casts are tried in this order, and anything that is none of the four is taken to be
        // a combo box.
        QWidget* control = Find(id);
        if (auto* label = qobject_cast<QLabel*>(control))
            return label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            return edit->text();
        // Covers both QSpinBox and QDoubleSpinBox; the text includes the suffix and special value
        // text, such as "-16.0 LUFS" or "One per core".
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(control))
            return spin->text();
        if (auto* check = qobject_cast<QCheckBox*>(control))
            return check->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
        return qobject_cast<QComboBox*>(control)->currentText();
    }
    // Clicks the middle of the tab, so the page changes through the tab bar as it does for a user.
    void ClickTab(int index) { QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->tabRect(index).center()); }
    // Six pixels from the left at half height lands on the check box's indicator rather than on
    // its text.
    void Toggle(int id) { QTest::mouseClick(Find(id), Qt::LeftButton, {}, QPoint(6, Find(id)->height() / 2)); }
    // Replaces an edit's or a spin box's text as a user types it.
    void Type(int id, const QString& text)
    {
        QWidget* control = Find(id);
        control->setFocus();
        // Ctrl+A then Delete empties the control first, so the typed text replaces what was there
        // instead of being appended.
        QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(control, Qt::Key_Delete);
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClicks(control, QString(c));
            } else { // a letter of a keyboard layout, which QTest does not map to a key
                // Only a press is sent, carrying the character as its text; this is how the "é" of
                // the name pattern case reaches the edit.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(control, &press);
            }
        }
    }
    // The entries in list order, for comparing a whole list at once.
    static QStringList Entries(const QComboBox* box)
    {
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries.append(box->itemText(i));
        return entries;
    }
    // The control is taken to be a push button; the click lands at its centre.
    void Click(int id) { QTest::mouseClick(qobject_cast<QPushButton*>(Find(id)), Qt::LeftButton); }
    // What a user does with the keyboard in a closed list: one step down or up.
    void Step(int id, int steps)
    {
        // Arrow keys change the selection the way a user does, so the dialog reacts through the
        // same signals; a positive count moves down, a negative one up, zero does nothing.
        QComboBox* box = Box(id);
        box->setFocus();
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(box, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    }
    // The number of steps is the entry's index minus the current index: from " 128 kbits per
    // second" at 11 to "  96 kbits per second" at 9 it is -2, two Up presses.
    void Choose(int id, const QString& entry) { Step(id, Box(id)->findText(entry) - Box(id)->currentIndex()); }
    // Up arrows in a spin box.
    void Raise(int id, int steps)
    {
        // Each Up press adds one step; from the special text "One per core" one press gives "1",
        // as the FilesAtOnce case expects.
        Find(id)->setFocus();
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(Find(id), Qt::Key_Up);
    }
};

// OutputFormat 2 shows MP3, the first entry; LameBits 11 is the twelfth bit rate, " 128 kbits per
// second", counting 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112 before it.
TEST_F(OptionDialog, OpensWithTheStoredMp3ValuesAndTheirLists)
{
    settings.OutputFormat = 2;
    settings.LameBits = 11;
    settings.LameChannel = 0;
    Open();

    EXPECT_EQ(dialog->windowTitle(), "Options");
    // The table's 316 x 180 below the tab bar.
    EXPECT_EQ(dialog->size(), dialog->Units().Size(316, 180) + QSize(0, Tabs()->geometry().bottom() + 1));
    EXPECT_EQ(Text(1012), "/data/out/");
    // The folder is only shown here; it changes through the picker button 1047.
    EXPECT_FALSE(dialog->Control(1012)->isEnabled());
    EXPECT_EQ(Text(1087), " MP3  (MPEG-1 Audio Layer 3)");
    EXPECT_EQ(Text(1088), Automatic);
    EXPECT_EQ(Text(1089), Automatic);
    EXPECT_EQ(Text(1090), " 128 kbits per second");
    EXPECT_EQ(Text(1085), "Channel Mode:");
    EXPECT_EQ(Text(1086), "Bits per Second:");
    EXPECT_TRUE(dialog->Control(1091)->isVisible());
    EXPECT_EQ(Text(1091), "NOTE: The Bitrate is Estimated  for Stereo 44100 Hz.");
    // As the default button, OK is what Enter presses.
    EXPECT_TRUE(qobject_cast<QPushButton*>(dialog->Control(IDOK))->isDefault());
    EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>());

    // The first entries where they always were, what is new after them.
    EXPECT_EQ(Entries(Box(1087)), QStringList({" MP3  (MPEG-1 Audio Layer 3)", " WAV (Waveform Audio)",
                                               " FLAC (Free Lossless Audio Codec)",
                                               " Opus (Ogg Opus, for speech and music)", " Ogg Vorbis"}));
    // Ten entries, Automatic included; the reset test counts them.
    EXPECT_EQ(Entries(Box(1088)), QStringList({Automatic, "   8000 Hertz", " 11025 Hertz", " 12000 Hertz",
                                               " 16000 Hertz", " 22050 Hertz", " 24000 Hertz", " 32000 Hertz",
                                               " 44100 Hertz", " 48000 Hertz"}));
    EXPECT_EQ(Entries(Box(1089)), QStringList({Automatic, " Mono", " Stereo"}));
    EXPECT_EQ(Entries(Box(1090)),
              QStringList({"   8 kbits per second", "  16 kbits per second", "  24 kbits per second",
                           "  32 kbits per second", "  40 kbits per second", "  48 kbits per second",
                           "  56 kbits per second", "  64 kbits per second", "  80 kbits per second",
                           "  96 kbits per second", " 112 kbits per second", " 128 kbits per second",
                           " 160 kbits per second", " 192 kbits per second", " 224 kbits per second",
                           " 256 kbits per second", " 320 kbits per second",
                           " VBR quality 0 (~245 kbits per second)", " VBR quality 1 (~225 kbits per second)",
                           " VBR quality 2 (~190 kbits per second)", " VBR quality 3 (~175 kbits per second)",
                           " VBR quality 4 (~165 kbits per second)", " VBR quality 5 (~130 kbits per second)",
                           " VBR quality 6 (~115 kbits per second)", " VBR quality 7 (~100 kbits per second)",
                           " VBR quality 8 (~85 kbits per second)", " VBR quality 9 (~65 kbits per second)"}));
    // The compression label and list belong to FLAC only.
    EXPECT_FALSE(dialog->Control(1092)->isVisible());
    EXPECT_FALSE(dialog->Control(1093)->isVisible());
}

// The stored values are list indexes: Mp3Freq 3 is " 12000 Hertz" after Automatic, 8000 and 11025,
// LameBits 5 is 48 kbit/s, and WavFreq 8 is " 44100 Hertz".
TEST_F(OptionDialog, EachFormatShowsItsOwnStoredValues)
{
    settings.OutputFormat = 2;
    settings.Mp3Freq = 3;
    settings.LameChannel = 2;
    settings.LameBits = 5;
    settings.WavFreq = 8;
    settings.WavChannel = 1;
    settings.WavSubFormat = 0;
    Open();
    // From 48 at index 5 to 80 at index 9; switching formats and back shows the stored 48 again,
    // so an unsaved choice is dropped.
    Step(1090, 4); // a bit rate chosen but not stored

    // From MP3 at index 0 to WAV at index 1; the lower rows are refilled with WAV's lists and
    // values.
    Step(1087, 1);
    EXPECT_EQ(Text(1087), " WAV (Waveform Audio)");
    EXPECT_EQ(Text(1086), "Codec:");
    EXPECT_EQ(Text(1085), "Channel Mode:");
    EXPECT_FALSE(dialog->Control(1091)->isVisible());
    EXPECT_EQ(Entries(Box(1090)), QStringList({" Unsigned 8 bit PCM", " Signed 16 bit PCM"}));
    EXPECT_EQ(Text(1088), " 44100 Hertz");
    EXPECT_EQ(Text(1089), " Mono");
    EXPECT_EQ(Text(1090), " Unsigned 8 bit PCM");

    // Back to MP3, whose stored values come back in place of the ones shown for WAV.
    Step(1087, -1);
    EXPECT_EQ(Text(1086), "Bits per Second:");
    EXPECT_TRUE(dialog->Control(1091)->isVisible());
    EXPECT_EQ(Text(1088), " 12000 Hertz");
    EXPECT_EQ(Text(1089), " Stereo");
    EXPECT_EQ(Text(1090), "  48 kbits per second");
}

// The format is chosen first because choosing it refills the other three lists; choices made
// before would be replaced.
TEST_F(OptionDialog, OkStoresOnlyTheSelectedFormatsValues)
{
    const ConversionSettings before = settings; // MP3, 128 kbit/s, automatic
    Open();
    Choose(1087, " WAV (Waveform Audio)");
    Choose(1089, " Mono");
    Choose(1090, " Unsigned 8 bit PCM");
    Choose(1088, " 22050 Hertz");
    // OK closes the dialog and writes only WAV's fields: OutputFormat 1, Mono as WavChannel 1,
    // unsigned 8 bit as WavSubFormat 0, and " 22050 Hertz" as WavFreq 5, its index after
    // Automatic.
    Click(IDOK);

    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ConversionSettings expected = before;
    expected.OutputFormat = 1;
    expected.WavChannel = 1;
    expected.WavSubFormat = 0;
    expected.WavFreq = 5;
    EXPECT_EQ(settings, expected);
    // No message was shown, as the folder is not empty.
    EXPECT_TRUE(tools.Messages.empty());
}

// MP3 by quality and 48000 Hz follow the first entries; they leave the fields of the
// eight keys meaning what they did: LameBits stays, and Mp3Freq says 44100 beside 48000.
TEST_F(OptionDialog, Mp3ByQualityAndAt48000)
{
    // LameBits 13 is " 192 kbits per second", which must survive a choice by quality.
    settings.LameBits = 13;
    const ConversionSettings before = settings;
    Open();
    // A quality entry is stored in Mp3VbrQuality as its number, here 2, and LameBits keeps 13.
    Choose(1090, " VBR quality 2 (~190 kbits per second)");
    // 48000 is stored as Mp3Freq 8, the index of 44100, with Mp3Freq48000 set.
    Choose(1088, " 48000 Hertz");
    Click(IDOK);
    ConversionSettings expected = before;
    expected.Mp3VbrQuality = 2;
    expected.Mp3Freq = 8;
    expected.Mp3Freq48000 = true;
    EXPECT_EQ(settings, expected);

    // A fresh dialog shows the quality and 48000 from the stored fields, and MP3's note stays
    // shown for them.
    Open();
    EXPECT_EQ(Text(1090), " VBR quality 2 (~190 kbits per second)");
    EXPECT_EQ(Text(1088), " 48000 Hertz");
    EXPECT_TRUE(dialog->Control(1091)->isVisible());
    // A fixed rate sets Mp3VbrQuality back to NoVbr and LameBits to 9, the index of 96; 44100
    // clears the 48000 flag and keeps Mp3Freq 8.
    Choose(1090, "  96 kbits per second");
    Choose(1088, " 44100 Hertz");
    Click(IDOK);
    expected.Mp3VbrQuality = NoVbr;
    expected.LameBits = 9;
    expected.Mp3Freq48000 = false;
    EXPECT_EQ(settings, expected);
}

// One format beyond MP3 and WAV: the texts its rows must show, the choices made, and how the
// stored settings must change.
struct NewFormatCase {
    const char* Name;
    const char* Entry;        // in the Audio Format list
    // The label of row 1086: "Codec:" for FLAC, "Bits per Second:" for Opus and Vorbis.
    const char* Label1086;
    QStringList Codec;        // the codec or bit-rate list as shown for the stored values
    QString Shown;            // its selection then
    QStringList Frequencies;  // after Automatic
    const char* Rate;         // the rate chosen
    const char* CodecChoice;  // the codec or bit rate chosen
    // Applies to a copy of the settings taken before the dialog opened exactly the changes OK must
    // make.
    void (*Expect)(ConversionSettings&);
};

// Makes failures print the case by its name instead of its bytes.
void PrintTo(const NewFormatCase& c, std::ostream* os) { *os << c.Name; }

// The nine rates after Automatic, shared by the MP3, FLAC and Vorbis lists; Opus has a list of
// five of its own.
const QStringList TableFrequencies = {"   8000 Hertz", " 11025 Hertz", " 12000 Hertz", " 16000 Hertz", " 22050 Hertz",
                                      " 24000 Hertz", " 32000 Hertz", " 44100 Hertz", " 48000 Hertz"};

// The OptionDialog fixture, run once for each NewFormatCase.
class OptionDialogNewFormats : public OptionDialog, public ::testing::WithParamInterface<NewFormatCase> {};

// Each format beyond MP3 and WAV shows its own settings in the same rows, and OK stores
// them with the format; the MP3 and WAV fields stay as they were.
TEST_P(OptionDialogNewFormats, ShowTheirOwnSettingsAndOkStoresThem)
{
    const NewFormatCase& c = GetParam();
    // Taken into before, so for FLAC and Vorbis the expected settings keep the 50 while for Opus
    // it sits between 48 and 56 in the list and is shown selected.
    settings.OpusBitrate = 50; // from the command line: not in the list, so added to it
    const ConversionSettings before = settings;
    Open();
    Choose(1087, c.Entry);
    EXPECT_EQ(Text(1085), "Channel Mode:");
    EXPECT_EQ(Text(1086), c.Label1086);
    EXPECT_FALSE(dialog->Control(1091)->isVisible()) << "the MP3 note";
    // The compression row is shown for FLAC only; for Opus and Vorbis both controls must stay
    // hidden.
    const bool flac = std::string(c.Name) == "FLAC";
    EXPECT_EQ(dialog->Control(1092)->isVisible(), flac);
    EXPECT_EQ(dialog->Control(1093)->isVisible(), flac);
    EXPECT_EQ(Entries(Box(1088)), QStringList({Automatic}) + c.Frequencies);
    EXPECT_EQ(Text(1088), Automatic);
    EXPECT_EQ(Entries(Box(1089)), QStringList({Automatic, " Mono", " Stereo"}));
    EXPECT_EQ(Text(1089), Automatic);
    EXPECT_EQ(Entries(Box(1090)), c.Codec);
    EXPECT_EQ(Text(1090), c.Shown);
    if (flac) {
        EXPECT_EQ(Text(1092), "Compression:");
        EXPECT_EQ(Entries(Box(1093)),
                  QStringList({" Level 0 (Fastest)", " Level 1", " Level 2", " Level 3", " Level 4", " Level 5 (Default)",
                               " Level 6", " Level 7", " Level 8 (Smallest)"}));
        EXPECT_EQ(Text(1093), " Level 5 (Default)");
        // Chosen before OK, so FLAC's expected settings include FlacLevel 8.
        Choose(1093, " Level 8 (Smallest)");
    }
    EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>());

    // The format was chosen first, so these choices go to its freshly filled lists.
    Choose(1088, c.Rate);
    Choose(1089, " Mono");
    Choose(1090, c.CodecChoice);
    Click(IDOK);
    ConversionSettings expected = before;
    // Only the case's own fields change; the MP3 and WAV fields stay as in before.
    c.Expect(expected);
    EXPECT_EQ(settings, expected);

    // Back to MP3 without OK: its own lists and values again.
    Open();
    // The new dialog starts on the format OK stored.
    EXPECT_EQ(Text(1087), c.Entry);
    // Choosing MP3 without OK shows its stored values again, not the rate or codec just chosen for
    // the other format.
    Choose(1087, " MP3  (MPEG-1 Audio Layer 3)");
    EXPECT_EQ(Entries(Box(1088)), QStringList({Automatic}) + TableFrequencies);
    EXPECT_EQ(Text(1088), Automatic);
    EXPECT_EQ(Text(1090), " 128 kbits per second");
    EXPECT_FALSE(dialog->Control(1093)->isVisible());
}

// The third argument names each test by the case's Name, such as FLAC, Opus or Vorbis.
INSTANTIATE_TEST_SUITE_P(
    Formats, OptionDialogNewFormats,
    ::testing::Values(
        NewFormatCase{"FLAC", " FLAC (Free Lossless Audio Codec)", "Codec:", {" Signed 16 bit PCM", " Signed 24 bit PCM"},
                      " Signed 16 bit PCM", TableFrequencies, " 48000 Hertz", " Signed 24 bit PCM",
                      [](ConversionSettings& s) {
                          // The comma operator chains the assignments; unlike MP3 and WAV, FLAC
                          // stores the rate in Hertz and the bits as a number, with channel 1 for
                          // Mono as chosen.
                          SetOutputFormat(s, Flac), s.FlacRate = 48000, s.FlacChannel = 1, s.FlacBits = 24, s.FlacLevel = 8;
                      }},
        NewFormatCase{"Opus", " Opus (Ogg Opus, for speech and music)", "Bits per Second:",
                      {"   6 kbits per second", "   8 kbits per second", "  12 kbits per second", "  16 kbits per second",
                       "  20 kbits per second", "  24 kbits per second", "  32 kbits per second", "  40 kbits per second",
                       "  48 kbits per second", "  50 kbits per second", "  56 kbits per second", "  64 kbits per second",
                       "  80 kbits per second", "  96 kbits per second", " 112 kbits per second", " 128 kbits per second",
                       " 160 kbits per second", " 192 kbits per second", " 224 kbits per second", " 256 kbits per second"},
                      "  50 kbits per second", {"   8000 Hertz", " 12000 Hertz", " 16000 Hertz", " 24000 Hertz", " 48000 Hertz"},
                      " 16000 Hertz", "  24 kbits per second",
                      [](ConversionSettings& s) {
                          // Opus stores 16000 Hertz, Mono as 1 and 24 kbit/s, replacing the 50
                          // from the command line.
                          SetOutputFormat(s, Opus), s.OpusRate = 16000, s.OpusChannel = 1, s.OpusBitrate = 24;
                      }},
        NewFormatCase{"Vorbis", " Ogg Vorbis", "Bits per Second:",
                      {"  64 kbits per second", "  80 kbits per second", "  96 kbits per second", " 112 kbits per second",
                       " 128 kbits per second", " 160 kbits per second", " 192 kbits per second", " 224 kbits per second",
                       " 256 kbits per second", " 320 kbits per second"},
                      " 128 kbits per second", TableFrequencies, " 22050 Hertz", " 320 kbits per second",
                      [](ConversionSettings& s) {
                          // Vorbis stores 22050 Hertz, Mono as 1 and 320 kbit/s.
                          SetOutputFormat(s, Vorbis), s.VorbisRate = 22050, s.VorbisChannel = 1, s.VorbisBitrate = 320;
                      }}),
    [](const auto& info) { return std::string(info.param.Name); });

// The picked folder, the format and the channel are all left unstored once Cancel closes the
// dialog.
TEST_F(OptionDialog, CancelStoresNothingChosen)
{
    const ConversionSettings before = settings;
    // The one answer the picker button gets.
    tools.FolderChoices = {QUrl::fromLocalFile("/elsewhere")};
    Open();
    Click(1047);
    Choose(1087, " WAV (Waveform Audio)");
    Choose(1089, " Stereo");
    Click(IDCANCEL);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(settings, before);
}

TEST_F(OptionDialog, TheFolderPickedIsStoredWithOneClosingSlash)
{
    // One pick: what the picker returns, or nullopt when it is cancelled, then what the folder
    // control shows and what OK stores.
    struct Case {
        const char* Name;
        std::optional<QUrl> Picked;
        const char* Shown;
        const char* Stored;
    };
    // A picked folder gains one closing slash, the root keeps its single slash, and a cancelled
    // pick or a URL with no local path leaves the stored folder.
    const Case cases[] = {
        {"a folder", QUrl::fromLocalFile("/media/Music"), "/media/Music", "/media/Music/"},
        {"the root keeps its one slash", QUrl::fromLocalFile("/"), "/", "/"},
        {"cancelled", std::nullopt, "/data/out/", "/data/out/"},
        {"no local path", QUrl("sftp://server/music"), "/data/out/", "/data/out/"},
    };
    for (const Case& c : cases) {
        // Each case starts from the same folder, one scripted pick and an empty log of pickers.
        settings.DesDir = "/data/out/";
        tools.FolderChoices = {c.Picked};
        tools.FolderPickers.clear();
        Open();
        Click(1047);
        EXPECT_EQ(Text(1012), c.Shown) << c.Name;
        // The picker starts from the stored folder, not from the one last picked.
        Click(1047);
        ASSERT_EQ(tools.FolderPickers.size(), 2u);
        for (const ScriptedTools::Picker& picker : tools.FolderPickers) {
            EXPECT_EQ(picker.Title, "Specify the Output Folder");
            EXPECT_EQ(picker.InitialFolder, "/data/out/") << c.Name;
        }
        Click(IDOK);
        EXPECT_EQ(settings.DesDir, c.Stored) << c.Name;
    }
}

// Format 9 is past every entry, so the format list selects nothing, the rate list selects nothing
// and the channel and codec lists stay empty.
TEST_F(OptionDialog, AnUnknownFormatSelectsNothingAndOkStoresOnlyTheFolder)
{
    settings.OutputFormat = 9;
    settings.DesDir = "/data/out";
    const ConversionSettings before = settings;
    Open();
    EXPECT_EQ(Box(1087)->currentIndex(), -1);
    EXPECT_EQ(Box(1088)->currentIndex(), -1);
    EXPECT_EQ(Box(1089)->count(), 0);
    EXPECT_EQ(Box(1090)->count(), 0);
    EXPECT_EQ(Text(1085), "Channel Mode:");
    EXPECT_EQ(Text(1086), "Channel Mode:");
    EXPECT_FALSE(dialog->Control(1091)->isVisible());

    // OK still stores the folder, adding its closing slash: "/data/out" becomes "/data/out/", and
    // nothing else changes.
    Click(IDOK);
    ConversionSettings expected = before;
    expected.DesDir = "/data/out/";
    EXPECT_EQ(settings, expected);
}

// Mp3Freq 9 has no entry since 48000 is stored through Mp3Freq48000, LameChannel -1 is below the
// list, and LameBits 17 is past the 17 fixed rates numbered 0 to 16; OK leaves all three as they
// were.
TEST_F(OptionDialog, StoredIndexesOutsideTheListsSelectNothingAndStay)
{
    settings.Mp3Freq = 9;
    settings.LameChannel = -1;
    settings.LameBits = 17;
    const ConversionSettings before = settings;
    Open();
    for (int id : {1088, 1089, 1090})
        EXPECT_EQ(Box(id)->currentIndex(), -1) << id;
    Click(IDOK);
    EXPECT_EQ(settings, before);
}

// OK with an empty folder shows one error message with an Ok button and leaves the dialog open and
// the folder empty.
TEST_F(OptionDialog, AnEmptyFolderIsRefused)
{
    settings.DesDir.clear();
    Open();
    Click(IDOK);
    ASSERT_EQ(tools.Messages.size(), 1u);
    EXPECT_EQ(tools.Messages[0].Text, "Invalidate Output Folder!");
    EXPECT_EQ(tools.Messages[0].Icon, MessageIcon::Error);
    EXPECT_EQ(tools.Messages[0].Buttons, MessageButtons::Ok);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(settings.DesDir, "");
}

TEST_F(OptionDialog, ResetLoadsTheDefaultsAtOnceAndCancelKeepsThem)
{
    settings.OutputFormat = 1;
    settings.WavFreq = 4;
    settings.LameBits = 3;
    // Saved first, so the test can see whether the reset deletes the settings file.
    ASSERT_TRUE(store.SaveSettings());
    const ConversionSettings before = settings;
    Open();
    // Counts emissions of SettingsReset.
    QSignalSpy reset(dialog.get(), &COption::SettingsReset);

    tools.Answers = {MessageAnswer::No};
    // Button id 3 is Reset; the scripted No answers its question and leaves the settings, the file
    // and the signal count as they were.
    Click(3);
    ASSERT_EQ(tools.Messages.size(), 1u);
    EXPECT_EQ(tools.Messages[0].Text, "Reset ALL Options, Are You Sure?");
    EXPECT_EQ(tools.Messages[0].Buttons, MessageButtons::YesNo);
    EXPECT_EQ(tools.Messages[0].Icon, MessageIcon::Warning);
    EXPECT_EQ(settings, before);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(store.FilePath())));
    EXPECT_EQ(reset.count(), 0);

    tools.Answers = {MessageAnswer::Yes};
    // With Yes the file is deleted, the settings become default-constructed ones with
    // DefaultOutputFolder as the folder, the signal fires once and the controls show the defaults.
    Click(3);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(store.FilePath())));
    ConversionSettings defaults;
    defaults.DesDir = DefaultOutputFolder();
    EXPECT_EQ(settings, defaults);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(Text(1087), " MP3  (MPEG-1 Audio Layer 3)");
    EXPECT_EQ(Text(1090), " 128 kbits per second");
    EXPECT_EQ(Text(1012).toStdString(), defaults.DesDir);
    EXPECT_EQ(Entries(Box(1088)).size(), 10);

    // The reset already reached the store, so Cancel does not bring back the old values.
    Click(IDCANCEL);
    EXPECT_EQ(settings, defaults);
}

TEST_F(OptionDialog, Screenshots)
{
    // A folder typical of a user, for the pictures.
    settings.DesDir = "/home/user/Music/Converted/";
    Open();
    EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>());
    SaveScreenshot(*dialog, QStringLiteral("options-mp3"));
    Choose(1087, " WAV (Waveform Audio)");
    EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>());
    SaveScreenshot(*dialog, QStringLiteral("options-wav"));
    for (const auto& [entry, name] : {std::pair{" FLAC (Free Lossless Audio Codec)", "options-flac"},
                                      std::pair{" Opus (Ogg Opus, for speech and music)", "options-opus"},
                                      std::pair{" Ogg Vorbis", "options-vorbis"}}) {
        // Each format's rows are checked for layout problems before the picture is taken.
        Choose(1087, entry);
        EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>()) << name;
        SaveScreenshot(*dialog, QString::fromLatin1(name));
    }
    Choose(1087, " MP3  (MPEG-1 Audio Layer 3)");
    // A quality entry, the widest text of the bit-rate list.
    Choose(1090, " VBR quality 0 (~245 kbits per second)");
    EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>());
    SaveScreenshot(*dialog, QStringLiteral("options-mp3-vbr"));
}

// The format page keeps its table below the tab bar whichever page was shown before;
// the More page is a page of its own, taller, with OK, Cancel and Reset at its foot.
TEST_F(OptionDialog, TheFormatPageKeepsItsTableBelowTheTabBar)
{
    Open();
    ASSERT_NE(Tabs(), nullptr);
    EXPECT_EQ(Tabs()->tabText(0), "&Format");
    EXPECT_EQ(Tabs()->tabText(1), "&More");
    EXPECT_EQ(dialog->CurrentPage(), COption::FormatPage);
    EXPECT_FALSE(MorePage()->isVisible());
    // Every rectangle of the table is offset by this height, the first pixel row below the tab
    // bar.
    const int top = Tabs()->geometry().bottom() + 1;
    // Rectangles in dialog units for OK, Cancel, the folder edit, the picker button, Reset and
    // control 1083.
    const struct {
        int Id, X, Y, Width, Height;
    } table[] = {{IDOK, 133, 160, 50, 14}, {IDCANCEL, 212, 160, 50, 14}, {1012, 19, 12, 262, 13},
                 {1047, 283, 12, 21, 13},  {3, 54, 160, 50, 14},         {1083, 21, 45, 75, 12}};
    // Measured on the format page: the distance from OK's bottom edge to the dialog's bottom,
    // which the More page must keep for its buttons.
    const int footGap = dialog->height() - dialog->Control(IDOK)->geometry().bottom();
    const auto expectTable = [&](const char* when) {
        for (const auto& c : table)
            EXPECT_EQ(dialog->Control(c.Id)->geometry(), dialog->Units().Rect(c.X, c.Y, c.Width, c.Height).translated(0, top))
                << c.Id << " " << when;
        EXPECT_EQ(dialog->size(), dialog->Units().Size(316, 180) + QSize(0, top)) << when;
        EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>()) << when;
    };
    expectTable("at first");

    // The More page hides every format control and makes the dialog taller than the format page.
    ClickTab(COption::MorePage);
    EXPECT_EQ(dialog->CurrentPage(), COption::MorePage);
    EXPECT_TRUE(MorePage()->isVisible());
    for (int id : {1012, 1047, 1087, 1088, 1089, 1090, 1091, 1083})
        EXPECT_FALSE(dialog->Control(id)->isVisible()) << id;
    EXPECT_GT(dialog->height(), dialog->Units().Size(316, 180).height() + top);
    for (int id : {IDOK, IDCANCEL, 3}) {
        EXPECT_TRUE(dialog->Control(id)->isVisible()) << id;
        // Each of OK, Cancel and Reset keeps the foot gap of the format page, within one pixel.
        EXPECT_NEAR(dialog->height() - dialog->Control(id)->geometry().bottom(), footGap, 1) << id;
    }
    EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>());

    // Back on the format page the table, the size and MP3's note are as they were at first.
    ClickTab(COption::FormatPage);
    expectTable("back from More");
    EXPECT_TRUE(dialog->Control(1091)->isVisible()) << "MP3's note";
    EXPECT_FALSE(MorePage()->isVisible());
}

TEST_F(OptionDialog, TheKeyboardReachesTheMorePage)
{
    Open();
    // Keyboard shortcuts reach the dialog only once its window is active.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // Alt+M matches the "&More" tab text.
    QTest::keyClick(dialog.get(), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(dialog->CurrentPage(), COption::MorePage);
    QTest::keyClick(dialog.get(), Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Find(COption::NamePatternId));
    QTest::keyClick(dialog.get(), Qt::Key_B, Qt::AltModifier);
    // Polled until the check box shows the mark instead of read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(COption::FullBandId) == "checked"; }));
    // Ctrl+Tab goes on from the last page back to the first.
    QTest::keyClick(dialog.get(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(dialog->CurrentPage(), COption::FormatPage);
    EXPECT_EQ(QApplication::focusWidget(), Tabs()) << "the focus left the page that went";
    // Ctrl+PageDown moves to the next page as well.
    QTest::keyClick(dialog.get(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(dialog->CurrentPage(), COption::MorePage);
}

// One setting of Orlenza's own, set on the More page as a user sets it.
struct MoreCase {
    // The test's name, also printed for the case.
    const char* Name;
    void (*Set)(ConversionSettings&);                // what the page stores
    std::function<void(OptionDialog&)> Choose;       // what the user does, from the defaults
    int Id;                                          // the control that shows it
    const char* Shown;                               // and what it shows then
};

// Makes failures print the case by its name.
void PrintTo(const MoreCase& c, std::ostream* os) { *os << c.Name; }

// The OptionDialog fixture, run once for each MoreCase.
class OptionDialogMorePage : public OptionDialog, public ::testing::WithParamInterface<MoreCase> {};

// Every setting of the More page: chosen there, stored by OK, written to Config.ini and
// read back, shown again by the page and kept by OK.
TEST_P(OptionDialogMorePage, SettingsRoundTripThroughThePageAndConfigIni)
{
    const MoreCase& c = GetParam();
    ConversionSettings expected = settings;
    c.Set(expected);
    // A case whose Set leaves the defaults would pass without testing anything.
    ASSERT_NE(expected, settings) << "a case that sets nothing";
    Open();
    ClickTab(COption::MorePage);
    // Passes the fixture as the base type the case's function takes.
    c.Choose(static_cast<OptionDialog&>(*this));
    Click(IDOK);
    EXPECT_EQ(settings, expected);

    ASSERT_TRUE(store.SaveSettings());
    // A new store, so the values come from the saved file and not from memory.
    SettingsStore reread;
    ASSERT_TRUE(reread.LoadSettings());
    EXPECT_EQ(reread.Settings(), expected);

    // The values read back are what the new dialog shows.
    settings = reread.Settings();
    Open();
    EXPECT_EQ(Text(c.Id), QString::fromUtf8(c.Shown));
    // OK on a page that shows the stored value must store the same value again.
    Click(IDOK);
    EXPECT_EQ(settings, expected);
}

// Loudness presets by their entries; the minus signs are U+2212.
const char* const Podcast = "Podcast / speech (\u221216 LUFS)";

// Each case is named by its Name.
INSTANTIATE_TEST_SUITE_P(
    Settings, OptionDialogMorePage,
    ::testing::Values(
        MoreCase{"NextToEachSource", [](ConversionSettings& s) { s.Placement = PlaceNextToSource; },
                 [](OptionDialog& d) { d.Choose(COption::PlacementId, "Next to each source"); }, COption::PlacementId,
                 "Next to each source"},
        MoreCase{"KeepingTheTree", [](ConversionSettings& s) { s.Placement = PlaceKeepingTree; },
                 [](OptionDialog& d) {
                     // Entries are chosen by their whole text, so a text that changes in the page
                     // makes Choose take a wrong step count.
                     d.Choose(COption::PlacementId, "In the output folder, keeping the added folders' tree");
                 },
                 COption::PlacementId, "In the output folder, keeping the added folders' tree"},
        MoreCase{"NamePattern", [](ConversionSettings& s) { s.NamePattern = "{artist}/{track:02} {title} é"; },
                 [](OptionDialog& d) { d.Type(COption::NamePatternId, QString::fromUtf8("{artist}/{track:02} {title} é")); },
                 COption::NamePatternId, "{artist}/{track:02} {title} é"},
        MoreCase{"SafeNames", [](ConversionSettings& s) { s.SafeNames = true; },
                 [](OptionDialog& d) { d.Toggle(COption::SafeNamesId); }, COption::SafeNamesId, "checked"},
        MoreCase{"SkipWhenExists", [](ConversionSettings& s) { s.Existing = SkipWhenExists; },
                 [](OptionDialog& d) { d.Choose(COption::ExistingId, "Leave the file out"); }, COption::ExistingId,
                 "Leave the file out"},
        MoreCase{"UpdateWhenOlder", [](ConversionSettings& s) { s.Existing = UpdateWhenOlder; },
                 [](OptionDialog& d) { d.Choose(COption::ExistingId, "Convert again when the source is newer"); },
                 COption::ExistingId, "Convert again when the source is newer"},
        MoreCase{"KeepTime", [](ConversionSettings& s) { s.KeepTime = true; },
                 [](OptionDialog& d) { d.Toggle(COption::KeepTimeId); }, COption::KeepTimeId, "checked"},
        MoreCase{"KeepGoing", [](ConversionSettings& s) { s.KeepGoing = true; },
                 [](OptionDialog& d) { d.Toggle(COption::KeepGoingId); }, COption::KeepGoingId, "checked"},
        MoreCase{"FullBand", [](ConversionSettings& s) { s.FullBand = true; },
                 [](OptionDialog& d) { d.Toggle(COption::FullBandId); }, COption::FullBandId, "checked"},
        MoreCase{"FullPrecision", [](ConversionSettings& s) { s.FullPrecision = true; },
                 [](OptionDialog& d) { d.Toggle(COption::FullPrecisionId); }, COption::FullPrecisionId, "checked"},
        MoreCase{"Podcast", [](ConversionSettings& s) { s.Loudness = -16; },
                 [](OptionDialog& d) { d.Choose(COption::LoudnessId, QString::fromUtf8(Podcast)); }, COption::LoudnessId,
                 Podcast},
        MoreCase{"Broadcast", [](ConversionSettings& s) { s.Loudness = -23; },
                 [](OptionDialog& d) { d.Choose(COption::LoudnessId, QString::fromUtf8("Broadcast (\u221223 LUFS)")); },
                 COption::LoudnessId, "Broadcast (\u221223 LUFS)"},
        MoreCase{"MusicStreaming", [](ConversionSettings& s) { s.Loudness = -14; },
                 [](OptionDialog& d) {
                     // The preset's target is checked in the custom box, which shows it as "-14.0
                     // LUFS" with an ASCII minus.
                     d.Choose(COption::LoudnessId, QString::fromUtf8("Music streaming (\u221214 LUFS)"));
                 },
                 COption::CustomLoudnessId, "-14.0 LUFS"},
        MoreCase{"CustomLoudness", [](ConversionSettings& s) { s.Loudness = -20.5; },
                 [](OptionDialog& d) {
                     // Custom comes first because the custom box is enabled only while Custom is
                     // chosen.
                     d.Choose(COption::LoudnessId, "Custom");
                     d.Type(COption::CustomLoudnessId, "-20.5");
                 },
                 COption::CustomLoudnessId, "-20.5 LUFS"},
        MoreCase{"TruePeak", [](ConversionSettings& s) { s.Loudness = -16, s.TruePeak = -2; },
                 [](OptionDialog& d) {
                     // The ceiling is enabled only while a target is on, so Podcast is chosen
                     // first and Loudness -16 is stored with the ceiling.
                     d.Choose(COption::LoudnessId, QString::fromUtf8(Podcast));
                     d.Type(COption::TruePeakId, "-2");
                 },
                 COption::TruePeakId, "-2.0 dBTP"},
        MoreCase{"ReplayGain", [](ConversionSettings& s) { s.ReplayGain = true; },
                 [](OptionDialog& d) { d.Toggle(COption::ReplayGainId); }, COption::ReplayGainId, "checked"},
        MoreCase{"NoTags", [](ConversionSettings& s) { s.Tags = false; },
                 [](OptionDialog& d) { d.Toggle(COption::TagsId); }, COption::TagsId, "unchecked"},
        MoreCase{"Id3v24", [](ConversionSettings& s) { s.Id3v24 = true; },
                 [](OptionDialog& d) { d.Toggle(COption::Id3v24Id); }, COption::Id3v24Id, "checked"},
        MoreCase{"OneFileAfterAnother", [](ConversionSettings& s) { s.FilesAtOnce = 1; },
                 [](OptionDialog& d) { d.Raise(COption::FilesAtOnceId, 1); }, COption::FilesAtOnceId, "1"},
        MoreCase{"EncoderThreads", [](ConversionSettings& s) { s.EncoderThreads = 3; },
                 [](OptionDialog& d) { d.Raise(COption::EncoderThreadsId, 3); }, COption::EncoderThreadsId, "3"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The example below the pattern follows each key, the safe names and the format.
TEST_F(OptionDialog, TheExampleNameFollowsThePatternAsItIsTyped)
{
    // The default pattern gives "07 First Snow.mp3" for the example's track.
    Open();
    ClickTab(COption::MorePage);
    EXPECT_EQ(Text(COption::ExampleId), "Example: 07 First Snow.mp3");
    QWidget* pattern = Find(COption::NamePatternId);
    Type(COption::NamePatternId, "{artist}");
    EXPECT_EQ(Text(COption::ExampleId), "Example: The Quiet Hours.mp3");
    // keyClicks appends to the text already typed, and the example follows each key.
    QTest::keyClicks(pattern, " - {title}");
    EXPECT_EQ(Text(COption::ExampleId), "Example: The Quiet Hours - First Snow.mp3");
    // Ten backspaces remove exactly " - {title}".
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(pattern, Qt::Key_Backspace);
    EXPECT_EQ(Text(COption::ExampleId), "Example: The Quiet Hours.mp3");
    // "{track:02}" writes track 7 as "07", and the slash stays in the example as a folder
    // separator.
    QTest::keyClicks(pattern, "/{track:02}: {title}");
    EXPECT_EQ(Text(COption::ExampleId), "Example: The Quiet Hours/07: First Snow.mp3");
    // Safe names turn the colon into an underscore but keep the slash.
    Toggle(COption::SafeNamesId);
    EXPECT_EQ(Text(COption::ExampleId), "Example: The Quiet Hours/07_ First Snow.mp3");

    ClickTab(COption::FormatPage);
    Choose(1087, " WAV (Waveform Audio)");
    ClickTab(COption::MorePage);
    // The example takes the extension of the format chosen on the other page.
    EXPECT_EQ(Text(COption::ExampleId), "Example: The Quiet Hours/07_ First Snow.wav");
    EXPECT_EQ(LayoutProblems(*MorePage()), std::vector<std::string>());
}

// Every More-page control shows the default settings' value, with the texts the round-trip cases
// compare against.
TEST_F(OptionDialog, TheMorePageShowsTheDefaults)
{
    Open();
    ClickTab(COption::MorePage);
    const std::pair<int, const char*> shown[] = {
        {COption::PlacementId, "In the output folder"}, {COption::NamePatternId, "{name}"},
        {COption::SafeNamesId, "unchecked"},             {COption::ExistingId, "Give the new output another name"},
        {COption::KeepTimeId, "unchecked"},              {COption::KeepGoingId, "unchecked"},
        {COption::FullBandId, "unchecked"},              {COption::FullPrecisionId, "unchecked"},
        {COption::LoudnessId, "Off"},                    {COption::TruePeakId, "-1.0 dBTP"},
        {COption::ReplayGainId, "unchecked"},            {COption::TagsId, "checked"},
        {COption::Id3v24Id, "unchecked"},                {COption::FilesAtOnceId, "One per core"},
        {COption::EncoderThreadsId, "Automatic"},
    };
    for (const auto& [id, text] : shown)
        EXPECT_EQ(Text(id), QString::fromUtf8(text)) << id;
    EXPECT_EQ(Entries(Box(COption::LoudnessId)),
              QStringList({"Off", QString::fromUtf8(Podcast), QString::fromUtf8("Broadcast (\u221223 LUFS)"),
                           QString::fromUtf8("Music streaming (\u221214 LUFS)"), "Custom"}));
    // The custom target and the ceiling count only while outputs are normalised.
    EXPECT_FALSE(Find(COption::CustomLoudnessId)->isEnabled());
    EXPECT_FALSE(Find(COption::TruePeakId)->isEnabled());
    // With a preset on, the ceiling is enabled and the custom box, still disabled, shows the
    // preset's target.
    Choose(COption::LoudnessId, QString::fromUtf8(Podcast));
    EXPECT_FALSE(Find(COption::CustomLoudnessId)->isEnabled());
    EXPECT_TRUE(Find(COption::TruePeakId)->isEnabled());
    EXPECT_EQ(Text(COption::CustomLoudnessId), "-16.0 LUFS");
    Choose(COption::LoudnessId, "Custom");
    EXPECT_TRUE(Find(COption::CustomLoudnessId)->isEnabled());
    const auto* custom = qobject_cast<QDoubleSpinBox*>(Find(COption::CustomLoudnessId));
    // The custom target runs from -31 to -5 LUFS and the ceiling from -9 to 0 dBTP.
    EXPECT_EQ(custom->minimum(), -31);
    EXPECT_EQ(custom->maximum(), -5);
    const auto* peak = qobject_cast<QDoubleSpinBox*>(Find(COption::TruePeakId));
    EXPECT_EQ(peak->minimum(), -9);
    EXPECT_EQ(peak->maximum(), 0);
}

// Cancel keeps everything; values the page has no entry for (from an edited Config.ini
// or the command line) stay as they are through OK.
TEST_F(OptionDialog, TheMorePageStoresNothingOnCancelAndKeepsWhatItCannotShow)
{
    const ConversionSettings defaults = settings;
    Open();
    ClickTab(COption::MorePage);
    Choose(COption::PlacementId, "Next to each source");
    Type(COption::NamePatternId, "{title}");
    Toggle(COption::FullBandId);
    Choose(COption::LoudnessId, "Custom");
    Raise(COption::FilesAtOnceId, 2);
    // Placement, pattern, a check box, loudness and the file count were all changed, and Cancel
    // stores none of them.
    Click(IDCANCEL);
    EXPECT_EQ(settings, defaults);

    // Values with no entry in the page's lists; -23.25 is close to Broadcast's -23 but is not it.
    settings.Placement = 7;
    settings.Existing = -1;
    settings.Loudness = -23.25;
    settings.TruePeak = -0.25;
    settings.FilesAtOnce = 500;
    settings.EncoderThreads = 40;
    const ConversionSettings odd = settings;
    Open();
    // Placement 7 and Existing -1 select nothing, while a loudness with no preset shows Custom.
    EXPECT_EQ(Box(COption::PlacementId)->currentIndex(), -1);
    EXPECT_EQ(Box(COption::ExistingId)->currentIndex(), -1);
    EXPECT_EQ(Text(COption::LoudnessId), "Custom");
    // OK writes back none of these values, so all six stay as set.
    Click(IDOK);
    EXPECT_EQ(settings, odd);
}

// Reset from the More page keeps that page shown and redraws its controls with the defaults.
TEST_F(OptionDialog, ResetShowsTheDefaultsOnTheMorePage)
{
    settings.FullBand = true;
    settings.NamePattern = "{title}";
    settings.Loudness = -23;
    Open();
    ClickTab(COption::MorePage);
    tools.Answers = {MessageAnswer::Yes};
    Click(3);
    EXPECT_EQ(dialog->CurrentPage(), COption::MorePage);
    // MP3's note belongs to the hidden format page and must not appear over the More page.
    EXPECT_FALSE(dialog->Control(1091)->isVisible()) << "the format page's note stays hidden";
    EXPECT_EQ(Text(COption::FullBandId), "unchecked");
    EXPECT_EQ(Text(COption::NamePatternId), "{name}");
    EXPECT_EQ(Text(COption::LoudnessId), "Off");
}

// Texts that fit their controls: spin boxes and check boxes by what they need to show
// their widest value or their whole text.
std::vector<std::string> CrampedControls(QWidget& page)
{
    // Only direct children of the page are checked; each problem names the control's object name,
    // the width it needs and the width it has.
    std::vector<std::string> problems;
    for (QWidget* control : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if ((qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QCheckBox*>(control))
            && control->width() < control->sizeHint().width())
            problems.push_back(control->objectName().toStdString() + " needs " +
                               std::to_string(control->sizeHint().width()) + " in " + std::to_string(control->width()));
    return problems;
}

TEST_F(OptionDialog, MorePageScreenshots)
{
    settings.DesDir = "/home/user/Music/Converted/";
    settings.NamePattern = "{artist}/{album}/{track:02} {title}";
    settings.Loudness = -16;
    settings.ReplayGain = true;
    Open();
    ClickTab(COption::MorePage);
    EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>());
    EXPECT_EQ(LayoutProblems(*MorePage()), std::vector<std::string>());
    // Spin boxes and check boxes must be at least as wide as their size hints.
    EXPECT_EQ(CrampedControls(*MorePage()), std::vector<std::string>());
    SaveScreenshot(*dialog, QStringLiteral("options-more"));
    Choose(COption::PlacementId, "In the output folder, keeping the added folders' tree");
    Choose(COption::LoudnessId, "Custom");
    EXPECT_EQ(LayoutProblems(*MorePage()), std::vector<std::string>());
    // The same dialog again in a dark palette; the short wait processes events so the repaint is
    // done before the picture is taken.
    dialog->setPalette(DarkPalette());
    QTest::qWait(20);
    SaveScreenshot(*dialog, QStringLiteral("options-more-dark"));
    ClickTab(COption::FormatPage);
    SaveScreenshot(*dialog, QStringLiteral("options-mp3-dark"));
}

} // namespace
