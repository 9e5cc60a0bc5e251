/*
 * Checks the profile store by writing binary and integer entries and reading them back, and checks
 * that the store is a QSettings file in the user's configuration folder. Each entry is found by
 * its section and value name. A missing entry, or one of another type, reads back as an empty
 * array or as the fallback the caller passes.
 */
#include "ProfileStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

TEST(ProfileStore, BinaryEntriesRoundTripEveryByte)
{
    // All 256 byte values, including zero and those a signed char holds as negative, so any byte
    // the store altered or dropped would show in the comparison.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    ASSERT_TRUE(WriteProfileBinary("FileList", "Column", bytes));
    // An empty array is written as well; only the result of the write is checked.
    ASSERT_TRUE(WriteProfileBinary("FileList", "SortEx", QByteArray()));
    EXPECT_EQ(GetProfileBinary("FileList", "Column"), bytes);
    // A section never written reads back as an empty array, the same result as an empty stored
    // value.
    EXPECT_EQ(GetProfileBinary("filelist-missing", "Column"), QByteArray());

    // A braced value name with dashes must be stored and found under exactly this name, and its
    // value carries an embedded zero byte.
    const QString placement = "{08498238-9FCE-4F3C-861C-BE77C5E25FD5}";
    ASSERT_TRUE(WriteProfileBinary("Position", placement, QByteArray("\x01\x00\x02", 3)));
    EXPECT_EQ(GetProfileBinary("Position", placement), QByteArray("\x01\x00\x02", 3));
}

TEST(ProfileStore, IntegerEntriesAndTheUnnamedValueRoundTrip)
{
    // An empty name addresses the section's unnamed value.
    EXPECT_EQ(GetProfileInt("Position", "", 7), 7) << "missing gives the fallback";
    ASSERT_TRUE(WriteProfileInt("Position", "", -3));
    // The largest 32-bit int must round-trip without being clipped.
    ASSERT_TRUE(WriteProfileInt("Position", "Count", 2147483647));
    EXPECT_EQ(GetProfileInt("Position", "", 7), -3);
    EXPECT_EQ(GetProfileInt("Position", "Count", 7), 2147483647);

    ASSERT_TRUE(WriteProfileBinary("Position", "Blob", QByteArray("xyz")));
    EXPECT_EQ(GetProfileInt("Position", "Blob", 7), 7) << "not an integer gives the fallback";
}

TEST(ProfileStore, LivesInTheUsersConfigurationFolder)
{
    ASSERT_TRUE(WriteProfileInt("Position", "", 1));
    // The expected path is built from XDG_CONFIG_HOME, so the runner must set that variable. The
    // write above makes sure the file exists before the check.
    const QString expected = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
                             "/Veltrona Corporation/Orlenza.conf";
    EXPECT_EQ(QSettings(ProfileOrganisation, ProfileApplication).fileName(), expected);
    EXPECT_TRUE(QFileInfo::exists(expected));
}

} // namespace
