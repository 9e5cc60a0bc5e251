#include "Option.h"

#include "AudioFormat.h"
#include "ConversionSettings.h"
#include "FolderDialog.h"
#include "PlatformTools.h"
#include "SettingsStore.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <initializer_list>

namespace {

// Positions in the Audio Format list.
constexpr int Mp3Entry = 0;
constexpr int WavEntry = 1;

// A filled list selects nothing until told to (Qt selects the first entry added).
void Fill(QComboBox* box, const QStringList& entries)
{
    box->clear();
    box->addItems(entries);
    box->setCurrentIndex(-1);
}

void Fill(QComboBox* box, std::initializer_list<const char*> entries)
{
    QStringList texts;
    for (const char* entry : entries)
        texts.append(QString::fromLatin1(entry));
    Fill(box, texts);
}

void FillFrequencies(QComboBox* box)
{
    Fill(box, {" Automatic (Fastest & Optimal Way, Recommended)", "   8000 Hertz", " 11025 Hertz",
               " 12000 Hertz", " 16000 Hertz", " 22050 Hertz", " 24000 Hertz", " 32000 Hertz",
               " 44100 Hertz"});
}

void FillChannels(QComboBox* box)
{
    Fill(box, {" Automatic (Fastest & Optimal Way, Recommended)", " Mono", " Stereo"});
}

void FillBitrates(QComboBox* box)
{
    QStringList texts;
    for (const auto rate : BitrateTable)
        texts.append(QString::asprintf("%4d kbits per second", static_cast<int>(rate)));
    Fill(box, texts);
}

// A stored index outside the list selects nothing.
void Select(QComboBox* box, int index)
{
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

// A list without a selection has nothing to store: the field keeps its value.
template <typename Field>
void Store(const QComboBox* box, Field& field)
{
    if (box->currentIndex() >= 0)
        field = static_cast<Field>(box->currentIndex());
}

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

} // namespace

COption::COption(SettingsStore& store, QWidget* parent) : CDialog(316, 180, parent), store_(store)
{
    setWindowTitle(QStringLiteral("Options"));
    setFixedSize(size());
    BuildControls();
}

void COption::BuildControls()
{
    const auto button = [this](const char* text, int id, int x, int y, int width, int height) {
        auto* control = new QPushButton(QString::fromLatin1(text), this);
        return Place(control, id, x, y, width, height);
    };
    const auto label = [this](const char* text, int id, int x, int y, int width, int height) {
        return Place(new QLabel(QString::fromLatin1(text), this), id, x, y, width, height);
    };
    const auto list = [this](int id, int x, int y) {
        auto* box = Place(new QComboBox(this), id, x, y, 190, 12);
        box->setMaxVisibleItems(17); // every bit rate without scrolling
        return box;
    };

    // Created in tab order, which is Qt's focus order.
    QPushButton* ok = button("OK", IDOK, 133, 160, 50, 14);
    ok->setDefault(true);
    QPushButton* cancel = button("Cancel", IDCANCEL, 212, 160, 50, 14);
    folder_ = Place(new QLineEdit(this), 1012, 19, 12, 262, 13);
    folder_->setEnabled(false);
    QPushButton* browse = button("...", 1047, 283, 12, 21, 13);
    group_ = Place(new QGroupBox(QStringLiteral("Encoder Settings"), this), 0, 7, 29, 302, 124);
    label("Audio Format:", 1083, 21, 45, 75, 12);
    label("Sampling Frequency:", 1084, 21, 68, 75, 12);
    label1085_ = label("Bitrate:", 1085, 21, 91, 75, 12);
    label1086_ = label("Channel Mode:", 1086, 21, 114, 75, 12);
    format_ = list(1087, 110, 45);
    frequency_ = list(1088, 109, 68);
    channel_ = list(1089, 109, 91);
    codec_ = list(1090, 109, 114);
    note_ = label("NOTE: The Bitrate is Estimated  for Stereo 44100 Hz.", 1091, 21, 136, 257, 12);
    QPushButton* reset = button("Reset", 3, 54, 160, 50, 14);
    label("Output Folder:", 0, 7, 2, 75, 8);

    connect(ok, &QPushButton::clicked, this, &COption::accept);
    connect(cancel, &QPushButton::clicked, this, &COption::reject);
    connect(browse, &QPushButton::clicked, this, &COption::OnBrowse);
    connect(reset, &QPushButton::clicked, this, &COption::OnReset);
    connect(format_, &QComboBox::currentIndexChanged, this, &COption::FillEncoderLists);
}

bool COption::OnInitDialog()
{
    const ConversionSettings& s = store_.Settings();
    folder_->setText(FromPath(s.DesDir));
    {
        // The user's choice of format refills the other lists; this one is not a choice.
        const QSignalBlocker quiet(format_);
        Fill(format_, {" MP3  (MPEG-1 Audio Layer 3)", " WAV (Waveform Audio)"});
        format_->setCurrentIndex(s.OutputFormat == Wav ? WavEntry : s.OutputFormat == Mp3 ? Mp3Entry : -1);
    }
    FillFrequencies(frequency_);
    FillEncoderLists();
    FitLists();
    return true;
}

// The lists were drawn for Tahoma; in a wider desktop font the longest entry would lose
// its end, so the lists grow together to the widest entry, inside the group's frame.
void COption::FitLists()
{
    const QList<QComboBox*> lists = {format_, frequency_, channel_, codec_};
    int right = 0;
    for (QComboBox* box : lists) {
        int widest = 0;
        for (int i = 0; i < box->count(); ++i)
            widest = std::max(widest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
        QStyleOptionComboBox option;
        option.initFrom(box);
        const QSize needed =
            box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, box->height()), box);
        right = std::max(right, box->x() + needed.width());
    }
    right = std::min(right, group_->geometry().right() - Units().X(4));
    for (QComboBox* box : lists)
        if (box->x() + box->width() < right)
            box->resize(right - box->x(), box->height());
}

// Each format shows its own stored values, whatever was selected for the other one.
void COption::FillEncoderLists()
{
    const ConversionSettings& s = store_.Settings();
    const int format = format_->currentIndex();
    channel_->clear();
    codec_->clear();
    note_->setVisible(format == Mp3Entry);
    label1085_->setText(QStringLiteral("Channel Mode:"));
    if (format == WavEntry) {
        label1086_->setText(QStringLiteral("Codec:"));
        FillChannels(channel_);
        Fill(codec_, {" Unsigned 8 bit PCM", " Signed 16 bit PCM"});
        Select(frequency_, s.WavFreq);
        Select(channel_, s.WavChannel);
        Select(codec_, s.WavSubFormat);
    } else if (format == Mp3Entry) {
        label1086_->setText(QStringLiteral("Bits per Second:"));
        FillChannels(channel_);
        FillBitrates(codec_);
        Select(frequency_, s.Mp3Freq);
        Select(channel_, s.LameChannel);
        Select(codec_, s.LameBits);
    }
}

void COption::OnBrowse()
{
    // The stored folder, not the one last picked: a pick only counts once OK stores it.
    CFolderDialog picker(QStringLiteral("Specify the Output Folder"), FromPath(store_.Settings().DesDir),
                         this);
    if (picker.DoModal() == IDOK)
        folder_->setText(picker.GetFolderPath());
}

void COption::accept()
{
    ConversionSettings& s = store_.Settings();
    QString folder = folder_->text();
    if (folder.isEmpty()) {
        Tools().ShowMessage(this, QStringLiteral("Invalidate Output Folder!"), MessageTitle(),
                            MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    if (!folder.endsWith(u'/'))
        folder += u'/';
    s.DesDir = QFile::encodeName(folder).toStdString();
    if (format_->currentIndex() == Mp3Entry) {
        s.OutputFormat = Mp3;
        Store(frequency_, s.Mp3Freq);
        Store(channel_, s.LameChannel);
        Store(codec_, s.LameBits);
    } else if (format_->currentIndex() == WavEntry) {
        s.OutputFormat = Wav;
        Store(frequency_, s.WavFreq);
        Store(channel_, s.WavChannel);
        Store(codec_, s.WavSubFormat);
    }
    CDialog::accept();
}

void COption::OnReset()
{
    if (Tools().ShowMessage(this, QStringLiteral("Reset ALL Options, Are You Sure?"), MessageTitle(),
                            MessageButtons::YesNo, MessageIcon::Warning)
        != MessageAnswer::Yes)
        return;
    store_.Reset(); // a file that cannot be deleted still leaves the defaults loaded
    OnInitDialog();
    emit SettingsReset();
}
