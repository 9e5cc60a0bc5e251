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
    explicit CZephApp(QString instanceName);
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

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

// Absolute paths of the files named on a command line (relative ones are taken from the
// current folder); options are left out.
QStringList FilesFromArguments(const QStringList& arguments);
