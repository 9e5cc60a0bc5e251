#include "AboutDlg.h"

#include "HyperLink.h"
#include "Icons.h"
#include "ProgramVersion.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {

// A web address shows as itself; a local file by its name, since a whole path would not
// fit the box (the tool tip has it).
QString Caption(const QString& address)
{
    const QUrl url(address);
    return url.isLocalFile() ? url.fileName() : address;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(170, 130, parent), homepage_(HomepageAddress())
{
    setWindowTitle(QStringLiteral("About Orlenza"));
    setFixedSize(size());

    // The platform's large icon size, whatever 20 x 20 units come to in this font.
    auto* icon = Place(new QLabel(this), 0, 6, 2, 20, 20);
    icon->setGeometry(QRect(icon->pos(), QSize(32, 32)));
    icon->setPixmap(LoadProgramIcon(ProgramIcon::Application).pixmap(icon->size()));
    Place(new QLabel(QStringLiteral("Orlenza"), this), 0, 40, 8, 91, 13);
    Place(new QLabel(QStringLiteral("Version " ORLENZA_VERSION), this), 0, 40, 22, 91, 10);
    Place(new QLabel(QStringLiteral("Homepage:"), this), 0, 14, 63, 37, 12);
    link_ = Place(new CHyperLink(Caption(homepage_), this), 1141, 56, 63, 99, 12);
    auto* ok = Place(new QPushButton(QStringLiteral("OK"), this), IDOK, 61, 112, 48, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);
}

QString CAboutDlg::HomepageAddress(const QString& programDir)
{
    const QString address = QStringLiteral(ORLENZA_HOMEPAGE);
    const QUrl url(address);
    if (!url.isLocalFile() || QFileInfo::exists(url.toLocalFile()))
        return address;
    const QString besideProgram =
        QDir::cleanPath(programDir + QLatin1Char('/') + QStringLiteral(ORLENZA_README_FROM_PROGRAM));
    for (const QString& readme : {besideProgram, QStringLiteral(ORLENZA_SOURCE_README)}) {
        if (QFileInfo::exists(readme))
            return QUrl::fromLocalFile(readme).toString();
    }
    return address;
}

QString CAboutDlg::HomepageAddress()
{
    return HomepageAddress(QCoreApplication::applicationDirPath());
}

bool CAboutDlg::OnInitDialog()
{
    link_->SetLinkTarget(homepage_);
    return true;
}

void CAboutDlg::closeEvent(QCloseEvent* event)
{
    // The title bar's close button is OK by another name.
    event->accept();
    accept();
}
