/*
 * Tests how WindowPlacementStore saves a window's geometry and maximised state into the profile,
 * and how it restores them, under the "Position" section with one entry per test. Restore returns
 * 0 and leaves the window alone when the entry is missing or unreadable. Save returns 1 when it
 * writes. An integer under the section's unnamed entry is read by Restore, kept by Save and
 * changes the show command through AdjustedShowCommand. CResizeDlg with a PlacementKey saves when
 * it closes and shows one message when the write fails.
 */
#include "ProfileStore.h"
#include "ResizeDlg.h"
#include "ScriptedTools.h"
#include "WindowPlacementStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString Section = QStringLiteral("Position");

// Polls at most 100 times at 5 ms each, about half a second, and gives up silently, so a state
// that never arrives is caught by the caller's own checks.
void WaitForState(QWidget& window, Qt::WindowState state)
{
    for (int i = 0; i < 100 && !(window.windowState() & state); ++i)
        QTest::qWait(5);
}

// Each test stores under its own entry; the unnamed entry is shared, so it is reset.
class WindowPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name becomes the entry key, so no two tests read each other's
        // placement.
        key_ = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing the whole section also clears the unnamed override that
        // OverrideIsReadOnceAndWrittenBackUnchanged writes, which would otherwise change how later
        // restores show.
        QSettings(ProfileOrganisation, ProfileApplication).remove(Section);
    }
    QString key_;
};

TEST_F(WindowPlacement, NothingStoredLeavesTheWindowAlone)
{
    QWidget window;
    window.setGeometry(40, 50, 300, 200);
    WindowPlacementStore store;
    EXPECT_EQ(store.Restore(&window, key_, Section), 0);
    EXPECT_EQ(window.geometry(), QRect(40, 50, 300, 200));
    // Restore fills Default even when it returns 0. Only the size, 300x200, is checked because the
    // position depends on the screen.
    EXPECT_FALSE(store.Default.isNull()) << "the centred default is taken at first use";
    EXPECT_EQ(store.Default.size(), QSize(300, 200));

    store.ApplyDefault(&window);
    EXPECT_EQ(window.geometry(), store.Default);
}

TEST_F(WindowPlacement, SavedPlacementComesBackMaximisedIfItWasSo)
{
    {
        QWidget window;
        window.setGeometry(60, 70, 320, 240);
        window.show();
        // The window must be exposed before Save so that its geometry and state are real.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        WindowPlacementStore store;
        // The block's scope destroys this window and store before the restore, so the restore
        // works from the profile alone.
        ASSERT_EQ(store.Save(&window, key_, Section), 1);
    }
    QWidget normal;
    WindowPlacementStore store;
    ASSERT_EQ(store.Restore(&normal, key_, Section), 1);
    EXPECT_EQ(normal.geometry(), QRect(60, 70, 320, 240));
    EXPECT_FALSE(normal.isMaximized());

    {
        QWidget window;
        window.setGeometry(60, 70, 320, 240);
        // showMaximized can take effect later, so WaitForState makes sure Save sees the maximised
        // state.
        window.showMaximized();
        WaitForState(window, Qt::WindowMaximized);
        WindowPlacementStore saving;
        ASSERT_EQ(saving.Save(&window, key_, Section), 1);
    }
    QWidget maximised;
    WindowPlacementStore restoring;
    ASSERT_EQ(restoring.Restore(&maximised, key_, Section), 1);
    EXPECT_TRUE(maximised.windowState() & Qt::WindowMaximized);
}

TEST_F(WindowPlacement, AnEntryThatDoesNotParseCountsAsMissing)
{
    // Plain text, 44 zero bytes and a record built by Encode from {7, 0, "x"} are all refused
    // alike.
    for (const QByteArray& junk : {QByteArray("not a placement"), QByteArray(44, '\0'),
                                   WindowPlacementStore::Encode({7, 0, QByteArray("x")})}) {
        ASSERT_TRUE(WriteProfileBinary(Section, key_, junk));
        QWidget window;
        window.setGeometry(10, 20, 200, 100);
        WindowPlacementStore store;
        EXPECT_EQ(store.Restore(&window, key_, Section), 0);
        EXPECT_EQ(window.geometry(), QRect(10, 20, 200, 100));
    }
}

TEST(ShowModeOverride, DecidesTheShowCommandOfAStoredPlacement)
{
    using S = WindowPlacementStore;
    struct Case {
        std::int32_t Stored, Flags, Override, Expected;
    };
    // Each row reads stored command, flags, override, expected. Overrides 0 and 1 keep a maximised
    // one, 2 shows it normal, 3 and 4 force maximised and minimised. A stored minimised one comes
    // back normal under 0, unless RestoreToMaximized is set, which wins even over 99. The value -5
    // changes nothing.
    const Case cases[] = {
        {S::ShowMaximized, 0, 0, S::ShowMaximized},
        {S::ShowMaximized, 0, 1, S::ShowMaximized},
        {S::ShowMaximized, 0, 2, S::ShowNormal},
        {S::ShowNormal, 0, 3, S::ShowMaximized},
        {S::ShowNormal, 0, 4, S::ShowMinimized},
        {S::ShowMinimized, 0, 1, S::ShowMinimized},
        {S::ShowMinimized, 0, 0, S::ShowNormal},
        {S::ShowMinimized, S::RestoreToMaximized, 0, S::ShowMaximized},
        {S::ShowMinimized, S::RestoreToMaximized, 99, S::ShowMaximized},
        {S::ShowNormal, 0, -5, S::ShowNormal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S::AdjustedShowCommand({c.Stored, c.Flags, {}}, c.Override), c.Expected)
            << c.Stored << " " << c.Flags << " " << c.Override;
}

TEST_F(WindowPlacement, OverrideIsReadOnceAndWrittenBackUnchanged)
{
    ASSERT_TRUE(WriteProfileInt(Section, QString(), 2));
    QWidget window;
    window.setGeometry(60, 70, 320, 240);
    window.showMaximized();
    WaitForState(window, Qt::WindowMaximized);
    WindowPlacementStore store;
    // Nothing is stored under key_ yet, so the return is ignored; the call only loads the
    // override.
    store.Restore(&window, key_, Section); // reads the override
    ASSERT_EQ(store.Save(&window, key_, Section), 1);
    // Save leaves the override at 2 rather than clearing it.
    EXPECT_EQ(GetProfileInt(Section, QString(), 0), 2);

    QWidget again;
    WindowPlacementStore restoring;
    ASSERT_EQ(restoring.Restore(&again, key_, Section), 1);
    // The placement was saved maximised, and override 2 brings it back normal.
    EXPECT_FALSE(again.windowState() & Qt::WindowMaximized) << "override 2 shows it normal";
}

TEST_F(WindowPlacement, APlacementKeySavesOnCloseAndSaysSoWhenItCannot)
{
    // ScriptedTools collects the messages the dialog would show, so they can be counted.
    ScriptedTools tools;
    {
        CResizeDlg dialog(100, 60);
        dialog.PlacementKey = key_;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Closing by reject still saves, since PlacementKey is set.
        dialog.reject();
    }
    EXPECT_FALSE(GetProfileBinary(Section, key_).isEmpty());
    EXPECT_TRUE(tools.Messages.empty());

    // A profile that cannot be written: its folder is a file.
    const QString file = QSettings(ProfileOrganisation, ProfileApplication).fileName();
    const QString folder = QFileInfo(file).absolutePath();
    // Deletes the profile's folder and everything in it, then puts an empty file at the same path
    // so any write of the profile fails.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        CResizeDlg dialog(100, 60);
        dialog.PlacementKey = key_;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.reject();
    }
    // The blocker goes before the assertions below, so a failing check does not leave a file where
    // later tests need the folder.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_EQ(tools.Messages.size(), 1u);
    EXPECT_EQ(tools.Messages[0].Text, "Fail to Save!");
    EXPECT_EQ(tools.Messages[0].Buttons, MessageButtons::Ok);
    EXPECT_EQ(tools.Messages[0].Icon, MessageIcon::None);
}

} // namespace
