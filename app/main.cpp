// orlenza: the converter's windows.
#include "FileWorker.h"
#include "HeapTuning.h"
#include "Icons.h"
#include "ProfileStore.h"
#include "ProgramVersion.h"
#include "StartChecks.h"
#include "ZephApp.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Printed on stdout by --help.
const char* const Usage =
    "Usage: orlenza [--verbose] [FILE|FOLDER]...\n"
    "Opens Orlenza's window with the WAV and MP3 files given (a folder stands for the\n"
    "audio files below it) in its list. When Orlenza runs already, the files go to its\n"
    "window instead.\n"
    "\n"
    "  --verbose   say on standard error what happens\n"
    "  --help      show this and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "orlenza-convert converts from the command line with the same settings.\n";

} // namespace

// A file worker returns before any of this; the checks must run before QApplication is made, and
// DisplayIsUp right after it.
int main(int argc, char** argv)
{
    // The window's batch converts several files at once in copies of this program.
    if (argc == 2 && std::strcmp(argv[1], FileWorkerArgument) == 0)
        return RunFileWorker();
    KeepHeapBetweenFiles();

    // Answered before any window system is reached, so they work without a display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        // The scan stops at "--", so an argument after it is never taken as an option.
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("orlenza %s\n", ORLENZA_VERSION);
            return 0;
        }
    }

    // Set before QApplication, so that Qt reads the runtime folder it names.
    EnsureRuntimeFolder();
    RefuseStartWithoutDisplay("orlenza");
    // The platform starts here; a failure to start ends the process inside
    // RefuseStartWithoutDisplay's handler.
    QApplication app(argc, argv);
    DisplayIsUp();
    QCoreApplication::setOrganizationName(ProfileOrganisation);
    QCoreApplication::setApplicationName(ProfileApplication);
    QGuiApplication::setDesktopFileName(QStringLiteral(ORLENZA_APP_ID));
    QApplication::setWindowIcon(LoadProgramIcon(ProgramIcon::Application));

    // The program's own path is dropped; VerboseRequested and FilesFromArguments each stop
    // treating arguments as options after "--".
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    CZephApp program(CZephApp::InstanceName(QCoreApplication::applicationFilePath()),
                     VerboseRequested(arguments));
    return program.Run(FilesFromArguments(arguments));
}
