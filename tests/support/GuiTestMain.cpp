// Widget tests run offscreen with real widgets. The home folder, the profile, the settings
// file and the single-instance lock are private to the run, never the user's own, and the
// user's desktop is not told of their batches (no session bus).
#include "FileWorker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

int main(int argc, char** argv)
{
    // A window's batch of several files at once starts this program as its workers.
    if (argc == 2 && std::string_view(argv[1]) == FileWorkerArgument)
        return RunFileWorker();
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QByteArray config = (home.path() + "/config").toLocal8Bit();
    const QByteArray runtime = (home.path() + "/runtime").toLocal8Bit();
    const QByteArray homePath = home.path().toLocal8Bit();
    ::setenv("HOME", homePath.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", config.constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    QDir().mkpath(QString::fromLocal8Bit(config));
    QDir().mkpath(QString::fromLocal8Bit(runtime));
    QFile::setPermissions(QString::fromLocal8Bit(runtime), QFileDevice::ReadOwner
                              | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
