#pragma once

#include "Dialog.h"

class CHyperLink;

// The About box: the program's icon, its name and version, and a link to its homepage.
// OK, Escape and the title bar's close button close it.
class CAboutDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The homepage of the build (ORLENZA_HOMEPAGE). A local file that is not there gives way
    // to the README installed beside the program in programDir (a package installed under
    // another prefix), then, in a build that was never installed, to the source tree's.
    static QString HomepageAddress(const QString& programDir);
    static QString HomepageAddress();

protected:
    bool OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;

private:
    const QString homepage_;
    CHyperLink* link_ = nullptr;
};
