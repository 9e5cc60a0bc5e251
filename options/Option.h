#pragma once

#include "Dialog.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabBar;
class SettingsStore;

// The options dialog: the output folder, the output format and, per format, the sampling
// frequency, the channel mode and the bit rate (MP3, Opus, Ogg Vorbis; for MP3 also a
// quality of variable bit rate) or sample format (WAV, FLAC; FLAC also its compression
// level, in a row of its own where MP3 shows its note). It edits
// the store's settings in memory only; Config.ini is written at shutdown.
//
// The lists of WAV and MP3 store their selection index as the value of a settings field;
// an index is an entry's position in the list, and what is new (48000 Hz, MP3's
// qualities) follows the first entries, whose indexes stay as they were. The other
// formats store rates and bit rates themselves. The formats keep separate fields, and OK
// stores only those of the format selected. Reset deletes Config.ini, loads the defaults at once and
// fills the dialog again; the owner's summary must follow (SettingsReset), since Cancel
// after a Reset does not bring the old values back.
//
// A tab bar above the format page leads to a second page, "More", with Orlenza's own
// settings: where outputs go and their names, what an existing output makes of its file,
// the sound, the tags and the speed. The format page keeps its table layout below the
// tab bar; the More page is taller, so the dialog takes each page's height and OK,
// Cancel and Reset stay at its foot. OK stores both pages.
class COption : public CDialog {
    Q_OBJECT
public:
    enum Page { FormatPage, MorePage };
    // The tab bar, the More page and its controls, by objectName.
    enum MoreId {
        TabsId = 1100, MorePageId,
        OutputGroupId, PlacementLabelId, PlacementId, NamePatternLabelId, NamePatternId, ExampleId,
        FieldsLabelId, FieldsId, MoreFieldsId, ExistingLabelId, ExistingId, SafeNamesId, KeepTimeId,
        SoundGroupId, FullBandId, FullPrecisionId, LoudnessLabelId, LoudnessId, CustomLoudnessId,
        TruePeakLabelId, TruePeakId, ReplayGainId,
        TagsGroupId, TagsId, Id3v24Id,
        SpeedGroupId, FilesAtOnceLabelId, FilesAtOnceId, EncoderThreadsLabelId, EncoderThreadsId, KeepGoingId,
    };
    // The Loudness list's entries, in order; each preset stands for its target.
    enum LoudnessEntry { LoudnessOff, LoudnessPodcast, LoudnessBroadcast, LoudnessStreaming, LoudnessCustom };

    explicit COption(SettingsStore& store, QWidget* parent = nullptr);

    void ShowPage(Page page);
    Page CurrentPage() const;

    // OK: stores the folder (with a closing '/') and the selected format's values.
    void accept() override;

signals:
    // The settings were reset while the dialog is open: refresh what shows them.
    void SettingsReset();

protected:
    bool OnInitDialog() override;

private:
    void BuildControls();
    void BuildMorePage();
    void ShowFormatRows();
    void LoadMorePage();
    void StoreMorePage();
    void OnLoudnessChosen();
    void UpdateExample();
    void FillEncoderLists();
    void FitLists();
    void OnBrowse();
    void OnReset();

    SettingsStore& store_;
    QLineEdit* folder_ = nullptr;
    QGroupBox* group_ = nullptr;
    QLabel* label1085_ = nullptr;
    QLabel* label1086_ = nullptr;
    QLabel* note_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* frequency_ = nullptr;
    QComboBox* channel_ = nullptr;
    QComboBox* codec_ = nullptr;
    QLabel* levelLabel_ = nullptr;
    QComboBox* level_ = nullptr; // FLAC's compression level
    bool opusRates_ = false;     // the frequency list holds Opus's rates

    QTabBar* tabs_ = nullptr;
    QList<QWidget*> formatControls_; // what the format page shows whatever the format
    QList<QWidget*> footButtons_;    // OK, Cancel and Reset
    QWidget* more_ = nullptr;
    int moreHeight_ = 0;             // the More page's height in dialog units
    QComboBox* placement_ = nullptr;
    QLineEdit* namePattern_ = nullptr;
    QLabel* example_ = nullptr;
    QComboBox* existing_ = nullptr;
    QCheckBox* safeNames_ = nullptr;
    QCheckBox* keepTime_ = nullptr;
    QCheckBox* fullBand_ = nullptr;
    QCheckBox* fullPrecision_ = nullptr;
    QComboBox* loudness_ = nullptr;
    QDoubleSpinBox* customLoudness_ = nullptr;
    QDoubleSpinBox* truePeak_ = nullptr;
    QCheckBox* replayGain_ = nullptr;
    QCheckBox* tags_ = nullptr;
    QCheckBox* id3v24_ = nullptr;
    QSpinBox* filesAtOnce_ = nullptr;
    QSpinBox* encoderThreads_ = nullptr;
    QCheckBox* keepGoing_ = nullptr;
    // What the spin boxes showed when filled: a value the user left as it was keeps the
    // stored one, which may lie outside the box's range or between its steps.
    double shownLoudness_ = 0;
    double shownTruePeak_ = 0;
    int shownFilesAtOnce_ = 0;
    int shownEncoderThreads_ = 0;
};
