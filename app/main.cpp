// orlenza: the converter's windows.
#include "ProfileStore.h"
#include "Icons.h"
#include "ZephApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(ProfileOrganisation);
    QCoreApplication::setApplicationName(ProfileApplication);
    QGuiApplication::setDesktopFileName(QStringLiteral("orlenza"));
    QApplication::setWindowIcon(LoadProgramIcon(ProgramIcon::Application));

    CZephApp program(CZephApp::InstanceName(QCoreApplication::applicationFilePath()));
    return program.Run(FilesFromArguments(QCoreApplication::arguments().mid(1)));
}
