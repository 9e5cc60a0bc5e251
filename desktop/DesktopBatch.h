#pragma once

#include "ConversionRun.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>

// Tells the desktop how one batch of the window goes, for a user who is looking elsewhere:
// the batch's progress on the program's taskbar or dock entry (the
// com.canonical.Unity.LauncherEntry signal, keyed by the desktop file), and, when a batch
// that ran longer than ten seconds ends while no window of the program is active, one
// notification (org.freedesktop.Notifications) saying how it ended, with the counts and an
// action that opens the output folder. The session bus is the one DBUS_SESSION_BUS_ADDRESS
// names: without one, nothing is sent and nothing is said.
class DesktopBatch {
public:
    // The batch of files starts now, writing into outputFolder.
    DesktopBatch(QString outputFolder, int files);
    DesktopBatch(const DesktopBatch&) = delete;
    DesktopBatch& operator=(const DesktopBatch&) = delete;
    // Takes the progress off the taskbar entry of a batch whose end never came.
    ~DesktopBatch();

    void Progress(float batchPercent);
    // A line of the batch's log: the status lines count the files converted and failed.
    void Log(const QString& line);
    void Ended(BatchEnd end);

    // How long a batch must have run for its end to be notified.
    static std::chrono::milliseconds NotifyAfter();
    static void SetNotifyAfter(std::chrono::milliseconds after);

private:
    void ClearProgress();

    const QString bus_; // the session bus's address; empty: there is none
    const QString folder_;
    const int files_;
    int converted_ = 0;
    int failed_ = 0;
    int shownPercent_ = -1; // on the taskbar entry; -1: nothing shown
    bool ended_ = false;
    QElapsedTimer clock_;
};
