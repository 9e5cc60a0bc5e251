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
#include <iterator>
#include <span>
#include <vector>

namespace {

// The formats in the order of the Audio Format list: MP3 and WAV first, where they
// always were, then the formats beyond them.
constexpr std::int16_t FormatEntries[] = {Mp3, Wav, Flac, Opus, Vorbis};

int EntryOf(std::int16_t format)
{
    for (int i = 0; i < static_cast<int>(std::size(FormatEntries)); ++i)
        if (FormatEntries[i] == format)
            return i;
    return -1;
}

// The format of a list position; 0 for no selection.
std::int16_t FormatAt(int entry)
{
    return entry >= 0 && entry < static_cast<int>(std::size(FormatEntries)) ? FormatEntries[entry] : 0;
}

// The entry of 48000 Hz in the Sampling Frequency list of every format but Opus: after
// the table's rates, so that each of those keeps its index.
constexpr int Entry48000 = static_cast<int>(SampleRateTable.size());

// The first entry of MP3's qualities in the bit-rate list, after its bit rates.
constexpr int FirstVbrEntry = static_cast<int>(BitrateTable.size());

// What LAME's qualities give on average for stereo at 44100 Hz, best first.
constexpr int VbrAverageKbps[] = {245, 225, 190, 175, 165, 130, 115, 100, 85, 65};

// Opus and Vorbis bit rates offered in the list; one stored outside them is added.
constexpr std::int16_t OpusListedKbps[] = {6, 8, 12, 16, 20, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256};
constexpr std::int16_t VorbisListedKbps[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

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

// " 11025 Hertz"; the list has always spelled 8000 with one blank more.
QString Hertz(std::uint32_t rate)
{
    return rate == 8000 ? QStringLiteral("   8000 Hertz") : QString::asprintf(" %5u Hertz", rate);
}

const char* const AutomaticEntry = " Automatic (Fastest & Optimal Way, Recommended)";

void FillFrequencies(QComboBox* box, bool opus)
{
    QStringList texts = {QString::fromLatin1(AutomaticEntry)};
    if (opus) {
        for (const auto rate : OpusRateTable)
            texts.append(Hertz(rate));
    } else {
        for (std::size_t i = 1; i < SampleRateTable.size(); ++i)
            texts.append(Hertz(SampleRateTable[i]));
        texts.append(Hertz(Rate48000));
    }
    Fill(box, texts);
}

void FillChannels(QComboBox* box)
{
    Fill(box, {AutomaticEntry, " Mono", " Stereo"});
}

QString Kbps(int rate) { return QString::asprintf("%4d kbits per second", rate); }

void FillBitrates(QComboBox* box)
{
    QStringList texts;
    for (const auto rate : BitrateTable)
        texts.append(Kbps(rate));
    for (int quality = BestVbrQuality; quality <= WorstVbrQuality; ++quality)
        texts.append(QString::asprintf(" VBR quality %d (~%d kbits per second)", quality, VbrAverageKbps[quality]));
    Fill(box, texts);
}

// The listed bit rates with the stored one among them, ascending; the list's data is the
// rate itself.
void FillKbps(QComboBox* box, std::span<const std::int16_t> listed, std::int16_t stored)
{
    std::vector<std::int16_t> rates(listed.begin(), listed.end());
    if (std::find(rates.begin(), rates.end(), stored) == rates.end())
        rates.insert(std::upper_bound(rates.begin(), rates.end(), stored), stored);
    box->clear();
    for (const std::int16_t rate : rates)
        box->addItem(Kbps(rate), static_cast<int>(rate));
    box->setCurrentIndex(box->findData(static_cast<int>(stored)));
}

// The Sampling Frequency entry of a rate of FLAC, Opus or Vorbis: 0 for automatic, the
// table's position after it, nothing for a rate not listed.
template <std::size_t N>
int RateEntry(std::int32_t rate, const std::array<std::uint32_t, N>& table)
{
    if (rate == 0)
        return 0;
    const auto found = std::find(table.begin(), table.end(), static_cast<std::uint32_t>(rate));
    return found == table.end() ? -1 : static_cast<int>(found - table.begin()) + 1;
}

// The entry of a Freq index (of SampleRateTable) with the format's 48000 switch.
int FreqEntry(std::int16_t freq, bool at48000)
{
    return at48000 ? Entry48000 : freq >= 0 && freq < Entry48000 ? freq : -1;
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

// A Freq index of SampleRateTable, or 48000 Hz in its switch (the index then saying 44100).
void StoreFreq(const QComboBox* box, std::int16_t& freq, bool& at48000)
{
    const int entry = box->currentIndex();
    if (entry < 0)
        return;
    at48000 = entry == Entry48000;
    freq = static_cast<std::int16_t>(at48000 ? Freq44100 : entry);
}

template <std::size_t N>
void StoreRate(const QComboBox* box, std::int32_t& rate, const std::array<std::uint32_t, N>& table)
{
    const int entry = box->currentIndex();
    if (entry >= 0 && entry <= static_cast<int>(table.size()))
        rate = entry == 0 ? 0 : static_cast<std::int32_t>(table[static_cast<std::size_t>(entry - 1)]);
}

void StoreKbps(const QComboBox* box, std::int16_t& kbps)
{
    if (box->currentIndex() >= 0)
        kbps = static_cast<std::int16_t>(box->currentData().toInt());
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
    // FLAC's compression, in the note's row, which only MP3 shows.
    levelLabel_ = label("Compression:", 1092, 21, 136, 75, 12);
    level_ = list(1093, 109, 136);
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
        Fill(format_, {" MP3  (MPEG-1 Audio Layer 3)", " WAV (Waveform Audio)", " FLAC (Free Lossless Audio Codec)",
                       " Opus (Ogg Opus, for speech and music)", " Ogg Vorbis"});
        format_->setCurrentIndex(EntryOf(StoredFormatOf(s)));
    }
    FillFrequencies(frequency_, false);
    opusRates_ = false;
    QStringList levels;
    for (int level = 0; level <= MaxFlacLevel; ++level)
        levels.append(QString::asprintf(" Level %d", level) + (level == 0                  ? " (Fastest)"
                                                               : level == DefaultFlacLevel ? " (Default)"
                                                               : level == MaxFlacLevel     ? " (Smallest)"
                                                                                           : ""));
    Fill(level_, levels);
    FillEncoderLists();
    FitLists();
    return true;
}

// The lists were drawn for Tahoma; in a wider desktop font the longest entry would lose
// its end, so the lists grow together to the widest entry, inside the group's frame.
void COption::FitLists()
{
    const QList<QComboBox*> lists = {format_, frequency_, channel_, codec_, level_};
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

// Each format shows its own stored values, whatever was selected for another one.
void COption::FillEncoderLists()
{
    const ConversionSettings& s = store_.Settings();
    const std::int16_t format = FormatAt(format_->currentIndex());
    channel_->clear();
    codec_->clear();
    note_->setVisible(format == Mp3);
    levelLabel_->setVisible(format == Flac);
    level_->setVisible(format == Flac);
    label1085_->setText(QStringLiteral("Channel Mode:"));
    if (format == 0)
        return;
    // Opus takes rates of its own; every other format the table's and 48000.
    if (opusRates_ != (format == Opus)) {
        opusRates_ = format == Opus;
        FillFrequencies(frequency_, opusRates_);
    }
    FillChannels(channel_);
    Select(channel_, ChannelSetting(s, format));
    switch (format) {
    case Wav:
        label1086_->setText(QStringLiteral("Codec:"));
        Fill(codec_, {" Unsigned 8 bit PCM", " Signed 16 bit PCM"});
        Select(frequency_, FreqEntry(s.WavFreq, s.WavFreq48000));
        Select(codec_, s.WavSubFormat);
        break;
    case Mp3:
        label1086_->setText(QStringLiteral("Bits per Second:"));
        FillBitrates(codec_);
        Select(frequency_, FreqEntry(s.Mp3Freq, s.Mp3Freq48000));
        // A stored index past the bit rates is no quality.
        Select(codec_, VbrQuality(s) != NoVbr ? FirstVbrEntry + VbrQuality(s)
                                              : s.LameBits < FirstVbrEntry ? s.LameBits : -1);
        break;
    case Flac:
        label1086_->setText(QStringLiteral("Codec:"));
        Fill(codec_, {" Signed 16 bit PCM", " Signed 24 bit PCM"});
        Select(frequency_, RateEntry(s.FlacRate, WideRateTable));
        Select(codec_, s.FlacBits == 16 ? 0 : s.FlacBits == 24 ? 1 : -1);
        Select(level_, s.FlacLevel);
        break;
    case Opus:
        label1086_->setText(QStringLiteral("Bits per Second:"));
        FillKbps(codec_, OpusListedKbps, static_cast<std::int16_t>(OpusKbps(s)));
        Select(frequency_, RateEntry(s.OpusRate, OpusRateTable));
        break;
    case Vorbis:
        label1086_->setText(QStringLiteral("Bits per Second:"));
        FillKbps(codec_, VorbisListedKbps, static_cast<std::int16_t>(VorbisKbps(s)));
        Select(frequency_, RateEntry(s.VorbisRate, WideRateTable));
        break;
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
    const std::int16_t format = FormatAt(format_->currentIndex());
    if (format != 0)
        SetOutputFormat(s, format);
    switch (format) {
    case Mp3:
        StoreFreq(frequency_, s.Mp3Freq, s.Mp3Freq48000);
        Store(channel_, s.LameChannel);
        if (codec_->currentIndex() >= FirstVbrEntry) {
            s.Mp3VbrQuality = static_cast<std::int16_t>(codec_->currentIndex() - FirstVbrEntry);
        } else if (codec_->currentIndex() >= 0) {
            Store(codec_, s.LameBits);
            s.Mp3VbrQuality = NoVbr;
        }
        break;
    case Wav:
        StoreFreq(frequency_, s.WavFreq, s.WavFreq48000);
        Store(channel_, s.WavChannel);
        Store(codec_, s.WavSubFormat);
        break;
    case Flac:
        StoreRate(frequency_, s.FlacRate, WideRateTable);
        Store(channel_, s.FlacChannel);
        if (codec_->currentIndex() >= 0)
            s.FlacBits = codec_->currentIndex() == 1 ? 24 : 16;
        Store(level_, s.FlacLevel);
        break;
    case Opus:
        StoreRate(frequency_, s.OpusRate, OpusRateTable);
        Store(channel_, s.OpusChannel);
        StoreKbps(codec_, s.OpusBitrate);
        break;
    case Vorbis:
        StoreRate(frequency_, s.VorbisRate, WideRateTable);
        Store(channel_, s.VorbisChannel);
        StoreKbps(codec_, s.VorbisBitrate);
        break;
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
