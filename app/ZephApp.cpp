#include "ZephApp.h"

#include "ProfileStore.h"
#include "ZephDlg.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <unistd.h>

namespace {

constexpr int ConnectMilliseconds = 2000;

// The runtime folder is private to the user; without one, the temporary folder with the
// user's id in the names keeps users apart.
QString RuntimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString UserSuffix()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).isEmpty()
        ? QStringLiteral("-%1").arg(getuid())
        : QString();
}

} // namespace

CZephApp::CZephApp(QString instanceName) : name_(std::move(instanceName))
{
    connect(&server_, &QLocalServer::newConnection, this, &CZephApp::OnConnection);
}

CZephApp::~CZephApp() = default;

QString CZephApp::InstanceName(const QString& executablePath)
{
    return QFileInfo(executablePath).completeBaseName();
}

QString CZephApp::LockPath() const { return RuntimeFolder() + u'/' + name_ + UserSuffix() + QStringLiteral(".lock"); }

QString CZephApp::SocketName() const
{
    return RuntimeFolder() + u'/' + name_ + UserSuffix() + QStringLiteral(".socket");
}

bool CZephApp::HandToFirstInstance(const QStringList& files) const
{
    QLocalSocket socket;
    // The first instance may still be starting: its lock comes before its socket.
    QElapsedTimer waited;
    waited.start();
    while (true) {
        socket.connectToServer(SocketName());
        if (socket.waitForConnected(200))
            break;
        if (waited.elapsed() > ConnectMilliseconds)
            return false;
        QThread::msleep(50);
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << files;
    socket.write(message);
    socket.waitForBytesWritten(ConnectMilliseconds);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(ConnectMilliseconds);
    return true;
}

void CZephApp::OnConnection()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, [this, socket] {
            QDataStream in(socket->readAll());
            QStringList files;
            in >> files;
            socket->deleteLater();
            emit Activated(in.status() == QDataStream::Ok ? files : QStringList());
        });
    }
}

int CZephApp::Run(const QStringList& files)
{
    lock_ = std::make_unique<QLockFile>(LockPath());
    lock_->setStaleLockTime(0); // a lock is stale only when its process is gone
    if (!lock_->tryLock(0)) {
        // Another instance runs: it shows itself and takes the files; this one ends
        // whether or not it could be reached.
        HandToFirstInstance(files);
        return 0;
    }
    QLocalServer::removeServer(SocketName()); // left behind by a crash
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(SocketName());

    CZephDlg window;
    connect(this, &CZephApp::Activated, &window, [&window](const QStringList& handed) {
        if (window.isMinimized())
            window.showNormal();
        window.raise();
        window.activateWindow();
        window.LoadPaths(handed);
    });
    if (!files.isEmpty())
        QMetaObject::invokeMethod(&window, [&window, files] { window.LoadPaths(files); }, Qt::QueuedConnection);
    window.exec();
    server_.close();
    // The settings and the layout were written as the window closed; QSettings keeps
    // nothing unwritten after its own sync, so the process may end with success.
    return 0;
}

QStringList FilesFromArguments(const QStringList& arguments)
{
    QStringList files;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(u'-'))
            continue;
        // A file manager may pass file URLs (%U); local ones become paths.
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        files.append(QFileInfo(path).absoluteFilePath());
    }
    return files;
}
