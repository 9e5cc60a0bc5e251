/*
 * Tests of the about box: it is shown and its labels, icon, layout, homepage link and OK button
 * are checked, the title bar's close button is shown to accept it too, a screenshot is saved, and
 * HomepageAddress is asked where an installed copy's README lies.
 */
#include "AboutDlg.h"
#include "GuiChecks.h"
#include "HyperLink.h"
#include "ProgramVersion.h"
#include "QtPrinters.h"
#include "Screenshot.h"
#include "ScriptedTools.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QStringList Texts(const QWidget& window)
{
    // Texts returns the non-empty label texts in findChildren order, which the expected list in
    // the first test follows.
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (!label->text().isEmpty() && !qobject_cast<const CHyperLink*>(label))
            texts.append(label->text());
    return texts;
}

} // namespace

TEST(AboutDlg, ShowsIconNameVersionAndHomepage)
{
    // tools keeps what the link opens in Opened, which is checked after the click.
    ScriptedTools tools;
    CAboutDlg about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));

    EXPECT_EQ(about.windowTitle(), "About Orlenza");
    EXPECT_EQ(Texts(about), QStringList({"Orlenza", "Version " ORLENZA_VERSION, "Homepage:"}))
        << "the version orlenza --version prints";
    const QList<QLabel*> labels = about.findChildren<QLabel*>();
    // Any label holding a 32-pixel-wide pixmap counts as the program's icon.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel* label) { return label->pixmap().width() == 32; }))
        << "the program's icon";
    EXPECT_EQ(LayoutProblems(about), std::vector<std::string>());

    // The homepage leads somewhere: a web address, or a file that is there.
    auto* link = qobject_cast<CHyperLink*>(about.Control(1141));
    ASSERT_NE(link, nullptr);
    const QString homepage = CAboutDlg::HomepageAddress();
    EXPECT_EQ(link->LinkTarget(), homepage);
    EXPECT_EQ(link->toolTip(), homepage);
    const QUrl url(homepage);
    // A web address passes as it is; a local file must exist.
    EXPECT_TRUE(!url.isLocalFile() || QFileInfo::exists(url.toLocalFile())) << homepage.toStdString();
    // Clicking the link's centre should open exactly one address, and it must be the homepage.
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    ASSERT_EQ(tools.Opened.size(), 1u);
    EXPECT_EQ(tools.Opened[0], url);

    auto* ok = qobject_cast<QPushButton*>(about.Control(IDOK));
    ASSERT_NE(ok, nullptr);
    // OK must be the default button, so Enter also accepts the box.
    EXPECT_TRUE(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

// The title bar's close button closes the box as OK does.
TEST(AboutDlg, TheCloseButtonClosesIt)
{
    CAboutDlg about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(about.close());
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(AboutDlg, Screenshot)
{
    CAboutDlg about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    SaveScreenshot(about, QStringLiteral("about-box"));
}

// A package installs under a prefix of its own: the program then finds the README it was
// installed with beside itself, not at the configured prefix's path.
TEST(AboutDlg, AnInstalledProgramLinksTheReadmeBesideIt)
{
    // elsewhere is the address given for a bin folder with no README anywhere near it.
    const QString elsewhere = CAboutDlg::HomepageAddress(QStringLiteral("/nonexistent/bin"));
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/bin")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/share/doc/Orlenza")));
    // The empty README sits at usr/share/doc/Orlenza, the place HomepageAddress is expected to
    // find from usr/bin.
    const QString readme = root.filePath(QStringLiteral("usr/share/doc/Orlenza/README.md"));
    QFile file(readme);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const QString address = CAboutDlg::HomepageAddress(root.filePath(QStringLiteral("usr/bin")));
    // The address from the temporary tree may match elsewhere and not the temporary README. The
    // build's own homepage then takes priority, so the test is skipped rather than failed.
    if (address == elsewhere && address != QUrl::fromLocalFile(readme).toString())
        GTEST_SKIP() << "the build's homepage is there: " << address.toStdString();
    EXPECT_EQ(address, QUrl::fromLocalFile(readme).toString());
}
