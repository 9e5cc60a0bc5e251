#pragma once

#include "ConversionSettings.h"

#include <string>

// The texts the settings store shows through ShowMessage; %s stands for a path.
namespace SettingsText {
inline constexpr const char* LoadError = "An Error Occurred while loading settings!";
inline constexpr const char* SaveError = "An error occurred while saving settings!";
inline constexpr const char* FailCreateFolder = "Fail to create folder %s !!";
inline constexpr const char* FailCreateFile = "Fail to create file %s !!";
} // namespace SettingsText

// $XDG_CONFIG_HOME/Orlenza, or ~/.config/Orlenza when that is unset, empty or relative
// (as the XDG rules ask); no trailing slash.
std::string GetSettingsFolder();

// The output folder used when none is stored, ending with "/": the XDG music folder if
// it exists, else the XDG desktop folder if it exists, else $HOME/Music/ (made by the
// first conversion). The folders come from QStandardPaths, which reads user-dirs.dirs
// and otherwise names ~/Music and ~/Desktop; a folder that does not exist is passed
// over, as the Windows shell fails for a missing special folder, and so is one set to
// the home folder, which is how user-dirs.dirs disables an entry.
std::string DefaultOutputFolder();

// The process's output settings and the Config.ini in the settings folder that keeps
// them between runs. The file is read at start and by Reset and written at shutdown;
// in between the settings live only here. Call Start before anything else; every
// member runs on the user-interface thread.
//
// Integers are read as GetPrivateProfileInt reads them and stored at the width of their
// field: the 16-bit fields keep the low 16 bits of the number, as the Windows program's
// stores into its 16-bit fields did. Values are not brought into range here; the
// engine's table lookups keep out-of-table indexes safe.
class SettingsStore {
public:
    // The in-memory start values: the record's defaults with the default output folder.
    SettingsStore();

    // The start-up steps: create the settings folder when missing (a failure is shown,
    // plain, and start-up goes on), then load Config.ini if it exists, else create it
    // empty and keep the start values. When the empty file cannot be created either,
    // that is shown plain too, unless the folder failure was already shown.
    void Start();

    // Reads Config.ini into the settings; a missing file or key gives the default. A file
    // that exists but cannot be read (or is no regular file, or is larger than 1 MiB), or
    // any failure raised while loading, shows the load error and returns false; fields
    // not yet read keep their values.
    bool LoadSettings();

    // Writes all eight keys, and Orlenza's own settings in the section "Orlenza" when
    // they differ from their defaults or are there already, keeping every other line of
    // the file, and replaces the file in one step. A format or 48000 Hz of Orlenza's own
    // leaves in the eight keys what a reader of those alone does best with. A file
    // that cannot be read back or replaced (say, the settings folder
    // is gone) gives false without a message, like the unexamined Windows writes; a
    // failure raised while saving shows the save error, and so does something other
    // than a regular file of a sane size in the file's place, which is left alone.
    bool SaveSettings();

    // Deletes Config.ini and loads again: every field takes its default. The file comes
    // back at the next save.
    void Reset();

    const std::string& Folder() const { return folder_; }
    std::string FilePath() const { return folder_ + "/Config.ini"; }
    ConversionSettings& Settings() { return settings_; }
    const ConversionSettings& Settings() const { return settings_; }

private:
    std::string folder_;
    ConversionSettings settings_;
};
