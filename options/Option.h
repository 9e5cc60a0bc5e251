#pragma once

#include "Dialog.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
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
class COption : public CDialog {
    Q_OBJECT
public:
    explicit COption(SettingsStore& store, QWidget* parent = nullptr);

    // OK: stores the folder (with a closing '/') and the selected format's values.
    void accept() override;

signals:
    // The settings were reset while the dialog is open: refresh what shows them.
    void SettingsReset();

protected:
    bool OnInitDialog() override;

private:
    void BuildControls();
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
};
