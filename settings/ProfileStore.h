#pragma once

#include <QByteArray>
#include <QString>

// The per-user profile that keeps the list layout and the window placements: QSettings
// of organisation "Veltrona Corporation" and application "Orlenza" (on Linux the file
// "$XDG_CONFIG_HOME/Veltrona Corporation/Orlenza.conf"), one group per section.
// An empty entry name means the section's unnamed value, as in the registry; it is kept
// under the entry "Default". The output settings never go here.

inline constexpr const char* ProfileOrganisation = "Veltrona Corporation";
inline constexpr const char* ProfileApplication = "Orlenza";

// The bytes of a binary entry; empty when the entry is missing.
QByteArray GetProfileBinary(const QString& section, const QString& entry);
// False when the profile could not be written.
bool WriteProfileBinary(const QString& section, const QString& entry, const QByteArray& data);

// An integer entry; the fallback when it is missing or not an integer.
int GetProfileInt(const QString& section, const QString& entry, int fallback);
bool WriteProfileInt(const QString& section, const QString& entry, int value);
