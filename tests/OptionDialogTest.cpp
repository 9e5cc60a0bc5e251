#include "AudioFormat.h"
#include "GuiChecks.h"
#include "Option.h"
#include "QtPrinters.h"
#include "Screenshot.h"
#include "ScriptedTools.h"
#include "SettingsStore.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString Automatic = QStringLiteral(" Automatic (Fastest & Optimal Way, Recommended)");

class OptionDialog : public ::testing::Test {
protected:
    ScriptedTools tools;
    SettingsStore store;
    ConversionSettings& settings = store.Settings();
    std::unique_ptr<COption> dialog;

    OptionDialog()
    {
        store.Start();
        settings.DesDir = "/data/out/";
    }

    COption& Open()
    {
        dialog = std::make_unique<COption>(store);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }

    QComboBox* Box(int id) const { return qobject_cast<QComboBox*>(dialog->Control(id)); }
    QString Text(int id) const
    {
        QWidget* control = dialog->Control(id);
        if (auto* label = qobject_cast<QLabel*>(control))
            return label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            return edit->text();
        return qobject_cast<QComboBox*>(control)->currentText();
    }
    static QStringList Entries(const QComboBox* box)
    {
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries.append(box->itemText(i));
        return entries;
    }
    void Click(int id) { QTest::mouseClick(qobject_cast<QPushButton*>(dialog->Control(id)), Qt::LeftButton); }
    // What a user does with the keyboard in a closed list: one step down or up.
    void Step(int id, int steps)
    {
        QComboBox* box = Box(id);
        box->setFocus();
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(box, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    }
    void Choose(int id, const QString& entry) { Step(id, Box(id)->findText(entry) - Box(id)->currentIndex()); }
};

TEST_F(OptionDialog, OpensWithTheStoredMp3ValuesAndTheirLists)
{
    settings.OutputFormat = 2;
    settings.LameBits = 11;
    settings.LameChannel = 0;
    Open();

    EXPECT_EQ(dialog->windowTitle(), "Options");
    EXPECT_EQ(dialog->size(), dialog->Units().Size(316, 180));
    EXPECT_EQ(Text(1012), "/data/out/");
    EXPECT_FALSE(dialog->Control(1012)->isEnabled());
    EXPECT_EQ(Text(1087), " MP3  (MPEG-1 Audio Layer 3)");
    EXPECT_EQ(Text(1088), Automatic);
    EXPECT_EQ(Text(1089), Automatic);
    EXPECT_EQ(Text(1090), " 128 kbits per second");
    EXPECT_EQ(Text(1085), "Channel Mode:");
    EXPECT_EQ(Text(1086), "Bits per Second:");
    EXPECT_TRUE(dialog->Control(1091)->isVisible());
    EXPECT_EQ(Text(1091), "NOTE: The Bitrate is Estimated  for Stereo 44100 Hz.");
    EXPECT_TRUE(qobject_cast<QPushButton*>(dialog->Control(IDOK))->isDefault());
    EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>());

    // The first entries where they always were, what is new after them.
    EXPECT_EQ(Entries(Box(1087)), QStringList({" MP3  (MPEG-1 Audio Layer 3)", " WAV (Waveform Audio)",
                                               " FLAC (Free Lossless Audio Codec)",
                                               " Opus (Ogg Opus, for speech and music)", " Ogg Vorbis"}));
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
    EXPECT_FALSE(dialog->Control(1092)->isVisible());
    EXPECT_FALSE(dialog->Control(1093)->isVisible());
}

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
    Step(1090, 4); // a bit rate chosen but not stored

    Step(1087, 1);
    EXPECT_EQ(Text(1087), " WAV (Waveform Audio)");
    EXPECT_EQ(Text(1086), "Codec:");
    EXPECT_EQ(Text(1085), "Channel Mode:");
    EXPECT_FALSE(dialog->Control(1091)->isVisible());
    EXPECT_EQ(Entries(Box(1090)), QStringList({" Unsigned 8 bit PCM", " Signed 16 bit PCM"}));
    EXPECT_EQ(Text(1088), " 44100 Hertz");
    EXPECT_EQ(Text(1089), " Mono");
    EXPECT_EQ(Text(1090), " Unsigned 8 bit PCM");

    Step(1087, -1);
    EXPECT_EQ(Text(1086), "Bits per Second:");
    EXPECT_TRUE(dialog->Control(1091)->isVisible());
    EXPECT_EQ(Text(1088), " 12000 Hertz");
    EXPECT_EQ(Text(1089), " Stereo");
    EXPECT_EQ(Text(1090), "  48 kbits per second");
}

TEST_F(OptionDialog, OkStoresOnlyTheSelectedFormatsValues)
{
    const ConversionSettings before = settings; // MP3, 128 kbit/s, automatic
    Open();
    Choose(1087, " WAV (Waveform Audio)");
    Choose(1089, " Mono");
    Choose(1090, " Unsigned 8 bit PCM");
    Choose(1088, " 22050 Hertz");
    Click(IDOK);

    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ConversionSettings expected = before;
    expected.OutputFormat = 1;
    expected.WavChannel = 1;
    expected.WavSubFormat = 0;
    expected.WavFreq = 5;
    EXPECT_EQ(settings, expected);
    EXPECT_TRUE(tools.Messages.empty());
}

// MP3 by quality and 48000 Hz follow the first entries; they leave the fields of the
// eight keys meaning what they did: LameBits stays, and Mp3Freq says 44100 beside 48000.
TEST_F(OptionDialog, Mp3ByQualityAndAt48000)
{
    settings.LameBits = 13;
    const ConversionSettings before = settings;
    Open();
    Choose(1090, " VBR quality 2 (~190 kbits per second)");
    Choose(1088, " 48000 Hertz");
    Click(IDOK);
    ConversionSettings expected = before;
    expected.Mp3VbrQuality = 2;
    expected.Mp3Freq = 8;
    expected.Mp3Freq48000 = true;
    EXPECT_EQ(settings, expected);

    Open();
    EXPECT_EQ(Text(1090), " VBR quality 2 (~190 kbits per second)");
    EXPECT_EQ(Text(1088), " 48000 Hertz");
    EXPECT_TRUE(dialog->Control(1091)->isVisible());
    Choose(1090, "  96 kbits per second");
    Choose(1088, " 44100 Hertz");
    Click(IDOK);
    expected.Mp3VbrQuality = NoVbr;
    expected.LameBits = 9;
    expected.Mp3Freq48000 = false;
    EXPECT_EQ(settings, expected);
}

struct NewFormatCase {
    const char* Name;
    const char* Entry;        // in the Audio Format list
    const char* Label1086;
    QStringList Codec;        // the codec or bit-rate list as shown for the stored values
    QString Shown;            // its selection then
    QStringList Frequencies;  // after Automatic
    const char* Rate;         // the rate chosen
    const char* CodecChoice;  // the codec or bit rate chosen
    void (*Expect)(ConversionSettings&);
};

void PrintTo(const NewFormatCase& c, std::ostream* os) { *os << c.Name; }

const QStringList TableFrequencies = {"   8000 Hertz", " 11025 Hertz", " 12000 Hertz", " 16000 Hertz", " 22050 Hertz",
                                      " 24000 Hertz", " 32000 Hertz", " 44100 Hertz", " 48000 Hertz"};

class OptionDialogNewFormats : public OptionDialog, public ::testing::WithParamInterface<NewFormatCase> {};

// Each format beyond MP3 and WAV shows its own settings in the same rows, and OK stores
// them with the format; the MP3 and WAV fields stay as they were.
TEST_P(OptionDialogNewFormats, ShowTheirOwnSettingsAndOkStoresThem)
{
    const NewFormatCase& c = GetParam();
    settings.OpusBitrate = 50; // from the command line: not in the list, so added to it
    const ConversionSettings before = settings;
    Open();
    Choose(1087, c.Entry);
    EXPECT_EQ(Text(1085), "Channel Mode:");
    EXPECT_EQ(Text(1086), c.Label1086);
    EXPECT_FALSE(dialog->Control(1091)->isVisible()) << "the MP3 note";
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
        Choose(1093, " Level 8 (Smallest)");
    }
    EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>());

    Choose(1088, c.Rate);
    Choose(1089, " Mono");
    Choose(1090, c.CodecChoice);
    Click(IDOK);
    ConversionSettings expected = before;
    c.Expect(expected);
    EXPECT_EQ(settings, expected);

    // Back to MP3 without OK: its own lists and values again.
    Open();
    EXPECT_EQ(Text(1087), c.Entry);
    Choose(1087, " MP3  (MPEG-1 Audio Layer 3)");
    EXPECT_EQ(Entries(Box(1088)), QStringList({Automatic}) + TableFrequencies);
    EXPECT_EQ(Text(1088), Automatic);
    EXPECT_EQ(Text(1090), " 128 kbits per second");
    EXPECT_FALSE(dialog->Control(1093)->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OptionDialogNewFormats,
    ::testing::Values(
        NewFormatCase{"FLAC", " FLAC (Free Lossless Audio Codec)", "Codec:", {" Signed 16 bit PCM", " Signed 24 bit PCM"},
                      " Signed 16 bit PCM", TableFrequencies, " 48000 Hertz", " Signed 24 bit PCM",
                      [](ConversionSettings& s) {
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
                          SetOutputFormat(s, Opus), s.OpusRate = 16000, s.OpusChannel = 1, s.OpusBitrate = 24;
                      }},
        NewFormatCase{"Vorbis", " Ogg Vorbis", "Bits per Second:",
                      {"  64 kbits per second", "  80 kbits per second", "  96 kbits per second", " 112 kbits per second",
                       " 128 kbits per second", " 160 kbits per second", " 192 kbits per second", " 224 kbits per second",
                       " 256 kbits per second", " 320 kbits per second"},
                      " 128 kbits per second", TableFrequencies, " 22050 Hertz", " 320 kbits per second",
                      [](ConversionSettings& s) {
                          SetOutputFormat(s, Vorbis), s.VorbisRate = 22050, s.VorbisChannel = 1, s.VorbisBitrate = 320;
                      }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OptionDialog, CancelStoresNothingChosen)
{
    const ConversionSettings before = settings;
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
    struct Case {
        const char* Name;
        std::optional<QUrl> Picked;
        const char* Shown;
        const char* Stored;
    };
    const Case cases[] = {
        {"a folder", QUrl::fromLocalFile("/media/Music"), "/media/Music", "/media/Music/"},
        {"the root keeps its one slash", QUrl::fromLocalFile("/"), "/", "/"},
        {"cancelled", std::nullopt, "/data/out/", "/data/out/"},
        {"no local path", QUrl("sftp://server/music"), "/data/out/", "/data/out/"},
    };
    for (const Case& c : cases) {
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

    Click(IDOK);
    ConversionSettings expected = before;
    expected.DesDir = "/data/out/";
    EXPECT_EQ(settings, expected);
}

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
    ASSERT_TRUE(store.SaveSettings());
    const ConversionSettings before = settings;
    Open();
    QSignalSpy reset(dialog.get(), &COption::SettingsReset);

    tools.Answers = {MessageAnswer::No};
    Click(3);
    ASSERT_EQ(tools.Messages.size(), 1u);
    EXPECT_EQ(tools.Messages[0].Text, "Reset ALL Options, Are You Sure?");
    EXPECT_EQ(tools.Messages[0].Buttons, MessageButtons::YesNo);
    EXPECT_EQ(tools.Messages[0].Icon, MessageIcon::Warning);
    EXPECT_EQ(settings, before);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(store.FilePath())));
    EXPECT_EQ(reset.count(), 0);

    tools.Answers = {MessageAnswer::Yes};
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

    Click(IDCANCEL);
    EXPECT_EQ(settings, defaults);
}

TEST_F(OptionDialog, Screenshots)
{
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
        Choose(1087, entry);
        EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>()) << name;
        SaveScreenshot(*dialog, QString::fromLatin1(name));
    }
    Choose(1087, " MP3  (MPEG-1 Audio Layer 3)");
    Choose(1090, " VBR quality 0 (~245 kbits per second)");
    EXPECT_EQ(LayoutProblems(*dialog), std::vector<std::string>());
    SaveScreenshot(*dialog, QStringLiteral("options-mp3-vbr"));
}

} // namespace
