#include "Option.h"

#include "AudioFormat.h"
#include "ConversionSettings.h"
#include "FolderDialog.h"
#include "OutputPattern.h"
#include "PlatformTools.h"
#include "SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>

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

// The format page's height in dialog units, as its table gives it, and the More page's.
constexpr int FormatPageHeight = 180;
constexpr int MorePageHeight = 280;
// OK, Cancel and Reset sit this far above a page's foot.
constexpr int FootButtonsRise = 20;

// The loudness targets of the presets, by LoudnessEntry.
constexpr double PresetLoudness[] = {0, -16, -23, -14};
constexpr double DefaultCustomLoudness = -16;

// The most files converted at once and MP3 encoder threads per file the page offers,
// as orlenza-convert's -j and --encoder-threads take them.
constexpr int MaxFilesAtOnce = 64;
constexpr int MaxEncoderThreads = 8;

// The source the example name is made for: a tagged track as a CD rip names it.
const char* const ExampleSource = "07 First Snow.flac";
AudioTags ExampleTags()
{
    AudioTags tags;
    tags.Title = "First Snow";
    tags.Artist = "The Quiet Hours";
    tags.Album = "Northern Lights";
    tags.Genre = "Folk";
    tags.Date = "2021";
    tags.Track = 7;
    tags.Disc = 1;
    return tags;
}

} // namespace

COption::COption(SettingsStore& store, QWidget* parent) : CDialog(316, FormatPageHeight, parent), store_(store)
{
    setWindowTitle(QStringLiteral("Options"));
    // The tab bar sits above the pages; each page keeps its own table below it.
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QString::number(TabsId));
    tabs_->addTab(QStringLiteral("&Format"));
    tabs_->addTab(QStringLiteral("&More"));
    tabs_->setExpanding(false);
    const QRect strip = Units().Rect(7, 3, 302, 0);
    tabs_->setGeometry(strip.x(), strip.y(), strip.width(), tabs_->sizeHint().height());
    SetOrigin({0, tabs_->geometry().bottom() + 1});
    BuildControls();
    BuildMorePage();
    // The tab bar follows the format page's controls, which keep their tab order.
    setTabOrder(footButtons_.back(), tabs_);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { ShowPage(static_cast<Page>(index)); });
    // As in a tab widget: Ctrl+Tab and Ctrl+Shift+Tab go to the next and the previous page.
    for (const auto& [key, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                    std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                                    std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                    std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this, step = step] {
            ShowPage(static_cast<Page>((tabs_->currentIndex() + step + tabs_->count()) % tabs_->count()));
        });
    }
    ShowPage(FormatPage);
}

COption::Page COption::CurrentPage() const { return static_cast<Page>(tabs_->currentIndex()); }

// Each page shows its own controls at its own height; OK, Cancel and Reset follow the foot.
void COption::ShowPage(Page page)
{
    {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(page);
    }
    const bool format = page == FormatPage;
    // Focus in the page that goes away moves to the tab bar, as a tab widget does it.
    QWidget* focused = focusWidget();
    const bool focusLeaves = focused && (format ? more_->isAncestorOf(focused) : formatControls_.contains(focused));
    for (QWidget* control : formatControls_)
        control->setVisible(format);
    ShowFormatRows();
    more_->setVisible(!format);
    const int height = format ? FormatPageHeight : MorePageHeight;
    for (QWidget* button : footButtons_)
        button->move(button->x(), Origin().y() + Units().Y(height - FootButtonsRise));
    setFixedSize(Units().Size(316, height) + QSize(0, Origin().y()));
    if (focusLeaves)
        tabs_->setFocus(Qt::OtherFocusReason);
}

void COption::BuildMorePage()
{
    more_ = new QWidget(this);
    more_->setObjectName(QString::number(MorePageId));
    // Above OK, Cancel and Reset.
    more_->setGeometry(Units().Rect(0, 0, 316, MorePageHeight - FootButtonsRise - 2).translated(Origin()));
    const auto group = [this](const char* title, int id, int x, int y, int width, int height) {
        return PlaceOn(more_, new QGroupBox(QString::fromUtf8(title), more_), id, x, y, width, height);
    };
    const auto label = [this](const char* text, int id, int x, int y, int width, int height) {
        return PlaceOn(more_, new QLabel(QString::fromUtf8(text), more_), id, x, y, width, height);
    };
    const auto check = [this](const char* text, int id, int x, int y, int width) {
        return PlaceOn(more_, new QCheckBox(QString::fromUtf8(text), more_), id, x, y, width, 10);
    };
    const auto list = [this](std::initializer_list<const char*> entries, int id, int x, int y, int width) {
        auto* box = PlaceOn(more_, new QComboBox(more_), id, x, y, width, 12);
        for (const char* entry : entries)
            box->addItem(QString::fromUtf8(entry));
        return box;
    };
    const auto decimals = [this](double low, double high, double step, const char* suffix, int id, int x, int y) {
        auto* box = PlaceOn(more_, new QDoubleSpinBox(more_), id, x, y, 54, 12);
        box->setRange(low, high);
        box->setDecimals(1);
        box->setSingleStep(step);
        box->setSuffix(QString::fromLatin1(suffix));
        return box;
    };
    const auto count = [this](int high, const char* none, int id, int x, int y) {
        auto* box = PlaceOn(more_, new QSpinBox(more_), id, x, y, 70, 12);
        box->setRange(0, high);
        box->setSpecialValueText(QString::fromLatin1(none));
        return box;
    };

    // Created in tab order. Labels lead their control's row at the left; a mnemonic
    // reaches the control through its label.
    group("Output Files", OutputGroupId, 7, 2, 302, 134);
    QLabel* placementLabel = label("&Place outputs:", PlacementLabelId, 14, 15, 64, 8);
    placement_ = list({"In the output folder", "Next to each source",
                       "In the output folder, keeping the added folders' tree"},
                      PlacementId, 82, 13, 220);
    QLabel* patternLabel = label("&Name pattern:", NamePatternLabelId, 14, 31, 64, 8);
    namePattern_ = PlaceOn(more_, new QLineEdit(more_), NamePatternId, 82, 29, 220, 13);
    example_ = label("", ExampleId, 82, 45, 220, 8);
    label("Fields:", FieldsLabelId, 14, 55, 64, 8);
    label("{name} {artist} {albumartist} {album} {title}", FieldsId, 82, 55, 220, 8);
    label("{track} {track:02} {disc} {year} {genre}; \"/\" makes a folder", MoreFieldsId, 82, 64, 220, 8);
    safeNames_ = check("&Safe names for FAT, exFAT and NTFS drives", SafeNamesId, 82, 76, 220);
    QLabel* existingLabel = label("&Existing output:", ExistingLabelId, 14, 94, 64, 8);
    existing_ = list({"Give the new output another name", "Leave the file out", "Convert again when the source is newer"},
                     ExistingId, 82, 92, 220);
    keepTime_ = check("Keep the source's modification t&ime", KeepTimeId, 82, 108, 220);
    keepGoing_ = check("Keep &going past failed files", KeepGoingId, 82, 120, 220);

    group("Sound", SoundGroupId, 7, 140, 302, 70);
    fullBand_ = check("Full &band: no 100 Hz high-pass, no 7 kHz low-pass", FullBandId, 14, 152, 288);
    fullPrecision_ = check("Full pre&cision: no cut of decoded samples to 10 bits", FullPrecisionId, 14, 164, 288);
    QLabel* loudnessLabel = label("&Loudness:", LoudnessLabelId, 14, 180, 64, 8);
    loudness_ = list({"Off", "Podcast / speech (\u2212" "16 LUFS)", "Broadcast (\u2212" "23 LUFS)",
                      "Music streaming (\u2212" "14 LUFS)", "Custom"},
                     LoudnessId, 82, 178, 124);
    customLoudness_ = decimals(MinLoudness, MaxLoudness, 1, " LUFS", CustomLoudnessId, 210, 178);
    customLoudness_->setAccessibleName(QStringLiteral("Custom loudness"));
    QLabel* truePeakLabel = label("True pea&k:", TruePeakLabelId, 14, 196, 64, 8);
    truePeak_ = decimals(MinTruePeak, MaxTruePeak, 0.5, " dBTP", TruePeakId, 82, 194);
    replayGain_ = check("&ReplayGain tags", ReplayGainId, 210, 195, 92);

    group("Tags", TagsGroupId, 7, 214, 148, 43);
    tags_ = check("Carry &tags over", TagsId, 14, 226, 134);
    id3v24_ = check("ID3v2.&4 instead of ID3v2.3", Id3v24Id, 14, 241, 134);

    group("Speed", SpeedGroupId, 159, 214, 150, 43);
    QLabel* filesLabel = label("Files at &once:", FilesAtOnceLabelId, 166, 227, 64, 8);
    filesAtOnce_ = count(MaxFilesAtOnce, "One per core", FilesAtOnceId, 232, 225);
    QLabel* threadsLabel = label("Encoder t&hreads:", EncoderThreadsLabelId, 166, 242, 64, 8);
    encoderThreads_ = count(MaxEncoderThreads, "Automatic", EncoderThreadsId, 232, 240);

    placementLabel->setBuddy(placement_);
    patternLabel->setBuddy(namePattern_);
    existingLabel->setBuddy(existing_);
    loudnessLabel->setBuddy(loudness_);
    truePeakLabel->setBuddy(truePeak_);
    filesLabel->setBuddy(filesAtOnce_);
    threadsLabel->setBuddy(encoderThreads_);

    connect(loudness_, &QComboBox::currentIndexChanged, this, &COption::OnLoudnessChosen);
    connect(namePattern_, &QLineEdit::textChanged, this, &COption::UpdateExample);
    connect(safeNames_, &QCheckBox::toggled, this, &COption::UpdateExample);
    connect(format_, &QComboBox::currentIndexChanged, this, &COption::UpdateExample);
}

// The name the pattern gives a tagged track, with the extension of the format chosen.
void COption::UpdateExample()
{
    const AudioTags tags = ExampleTags();
    const std::int16_t chosen = FormatAt(format_->currentIndex());
    const std::string name = ExpandNamePattern(namePattern_->text().toStdString(), ExampleSource, &tags,
                                               safeNames_->isChecked());
    const QString example =
        QStringLiteral("Example: ") + QString::fromStdString(name) + u'.'
        + QString::fromLatin1(FormatExtension(chosen != 0 ? chosen : OutputFormatOf(store_.Settings())));
    // A long pattern's example keeps both ends in its row; the whole of it in the tip.
    example_->setText(example_->fontMetrics().elidedText(example, Qt::ElideMiddle, example_->contentsRect().width()));
    example_->setToolTip(example);
}

// The settings into the More page, as the stored values say; a list whose stored value
// is none of its entries selects nothing.
void COption::LoadMorePage()
{
    const ConversionSettings& s = store_.Settings();
    Select(placement_, s.Placement);
    namePattern_->setText(QString::fromStdString(s.NamePattern));
    safeNames_->setChecked(s.SafeNames);
    Select(existing_, s.Existing);
    keepTime_->setChecked(s.KeepTime);
    keepGoing_->setChecked(s.KeepGoing);
    fullBand_->setChecked(s.FullBand);
    fullPrecision_->setChecked(s.FullPrecision);
    int entry = LoudnessCustom;
    for (int preset = LoudnessOff; preset < LoudnessCustom; ++preset)
        if (s.Loudness == PresetLoudness[preset])
            entry = preset;
    {
        const QSignalBlocker quiet(loudness_);
        loudness_->setCurrentIndex(entry);
    }
    customLoudness_->setValue(entry == LoudnessOff ? DefaultCustomLoudness : s.Loudness);
    OnLoudnessChosen();
    shownLoudness_ = customLoudness_->value();
    truePeak_->setValue(s.TruePeak);
    shownTruePeak_ = truePeak_->value();
    replayGain_->setChecked(s.ReplayGain);
    tags_->setChecked(s.Tags);
    id3v24_->setChecked(s.Id3v24);
    filesAtOnce_->setValue(s.FilesAtOnce);
    shownFilesAtOnce_ = filesAtOnce_->value();
    encoderThreads_->setValue(s.EncoderThreads);
    shownEncoderThreads_ = encoderThreads_->value();
    UpdateExample();
}

// A preset shows its target in the custom box, which only Custom lets the user set; the
// true-peak ceiling counts only while outputs are normalised.
void COption::OnLoudnessChosen()
{
    const int entry = loudness_->currentIndex();
    if (entry > LoudnessOff && entry < LoudnessCustom)
        customLoudness_->setValue(PresetLoudness[entry]);
    customLoudness_->setEnabled(entry == LoudnessCustom);
    truePeak_->setEnabled(entry != LoudnessOff);
}

void COption::StoreMorePage()
{
    ConversionSettings& s = store_.Settings();
    Store(placement_, s.Placement);
    s.NamePattern = namePattern_->text().toStdString();
    s.SafeNames = safeNames_->isChecked();
    Store(existing_, s.Existing);
    s.KeepTime = keepTime_->isChecked();
    s.KeepGoing = keepGoing_->isChecked();
    s.FullBand = fullBand_->isChecked();
    s.FullPrecision = fullPrecision_->isChecked();
    const int entry = loudness_->currentIndex();
    if (entry == LoudnessOff)
        s.Loudness = 0;
    else if (entry < LoudnessCustom)
        s.Loudness = PresetLoudness[entry];
    else if (s.Loudness == 0 || customLoudness_->value() != shownLoudness_)
        s.Loudness = customLoudness_->value();
    if (truePeak_->value() != shownTruePeak_)
        s.TruePeak = truePeak_->value();
    s.ReplayGain = replayGain_->isChecked();
    s.Tags = tags_->isChecked();
    s.Id3v24 = id3v24_->isChecked();
    if (filesAtOnce_->value() != shownFilesAtOnce_)
        s.FilesAtOnce = filesAtOnce_->value();
    if (encoderThreads_->value() != shownEncoderThreads_)
        s.EncoderThreads = encoderThreads_->value();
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

    footButtons_ = {ok, cancel, reset};
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != tabs_ && !footButtons_.contains(control) && control != note_ && control != levelLabel_
            && control != level_)
            formatControls_.append(control);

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
    LoadMorePage();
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

// MP3's note and FLAC's compression share a row, shown for their format on the format page.
void COption::ShowFormatRows()
{
    const bool shown = CurrentPage() == FormatPage;
    const std::int16_t format = FormatAt(format_->currentIndex());
    note_->setVisible(shown && format == Mp3);
    levelLabel_->setVisible(shown && format == Flac);
    level_->setVisible(shown && format == Flac);
}

// Each format shows its own stored values, whatever was selected for another one.
void COption::FillEncoderLists()
{
    const ConversionSettings& s = store_.Settings();
    const std::int16_t format = FormatAt(format_->currentIndex());
    channel_->clear();
    codec_->clear();
    ShowFormatRows();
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
    StoreMorePage();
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
