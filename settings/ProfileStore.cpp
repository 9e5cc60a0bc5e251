/*
 * Reads and writes single profile values through a fresh QSettings for each call, with the section
 * as the group and an empty entry stored as "Default". Writes sync at once so their result can be
 * reported.
 */
#include "ProfileStore.h"

#include <QSettings>
#include <QVariant>

namespace {

QString Key(const QString& section, const QString& entry)
{
    // Section "Layout" with entry "" gives the key "Layout/Default".
    return section + u'/' + (entry.isEmpty() ? QStringLiteral("Default") : entry);
}

bool Write(const QString& key, const QVariant& value)
{
    QSettings profile(ProfileOrganisation, ProfileApplication);
    profile.setValue(key, value);
    profile.sync();
    // Syncing before the status check means a failed write to disk shows as false.
    return profile.status() == QSettings::NoError;
}

} // namespace

QByteArray GetProfileBinary(const QString& section, const QString& entry)
{
    QSettings profile(ProfileOrganisation, ProfileApplication);
    return profile.value(Key(section, entry)).toByteArray();
}

bool WriteProfileBinary(const QString& section, const QString& entry, const QByteArray& data)
{
    return Write(Key(section, entry), data);
}

int GetProfileInt(const QString& section, const QString& entry, int fallback)
{
    QSettings profile(ProfileOrganisation, ProfileApplication);
    bool ok = false;
    const int value = profile.value(Key(section, entry)).toInt(&ok);
    // toInt sets ok to false for a missing or non-integer value, which then gives the fallback.
    return ok ? value : fallback;
}

bool WriteProfileInt(const QString& section, const QString& entry, int value)
{
    return Write(Key(section, entry), value);
}
