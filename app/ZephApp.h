#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class CZephDlg;

// The application: one instance per user and executable name. The first start holds a
// lock file in the user's runtime folder and listens on a local socket beside it; a
// second start finds the lock taken, hands its files to the first over the socket (which
// raises its window and adds them) and ends without a window of its own.
class CZephApp : public QObject {
    Q_OBJECT
public:
    // verbose: say on stderr what happens (a handed-over start, each finished load, the
    // saved settings), for people starting the program from a terminal.
    CZephApp(QString instanceName, bool verbose = false);
    ~CZephApp() override;

    // Runs the program with the files named on its command line; returns the exit status.
    int Run(const QStringList& files);

    // The lock, socket and instance name: the executable's file name without extension.
    static QString InstanceName(const QString& executablePath);
    QString LockPath() const;
    QString SocketName() const;

    // Sends the files to a running first instance; false when none answers.
    bool HandToFirstInstance(const QStringList& files) const;

signals:
    // A later start asked this instance to show itself and add files.
    void Activated(const QStringList& files);

private:
    void OnConnection();
    void Say(const QString& text) const;
    // SIGTERM, SIGINT and SIGHUP close the window as its close box does, so a session
    // ending or a Ctrl-C in a terminal keeps the settings and the layout.
    void CatchTerminationSignals(CZephDlg& window);

    QString name_;
    bool verbose_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

// Whether the command line asks for what happens to be told ("--verbose").
bool VerboseRequested(const QStringList& arguments);

// Absolute paths of the files named on a command line (relative ones are taken from the
// current folder); options are left out.
QStringList FilesFromArguments(const QStringList& arguments);
