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
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int ConnectMilliseconds = 2000;

// The write end of the pipe a termination signal is reported through.
int SignalPipe = -1;

extern "C" void OnTerminationSignal(int signal)
{
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe, &number, 1);
}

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

CZephApp::CZephApp(QString instanceName, bool verbose) : name_(std::move(instanceName)), verbose_(verbose)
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

void CZephApp::Say(const QString& text) const
{
    if (verbose_)
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(name_), qUtf8Printable(text));
}

void CZephApp::CatchTerminationSignals(CZephDlg& window)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    SignalPipe = fds[1];
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, &window);
    connect(notifier, &QSocketNotifier::activated, &window, [&window, fd = fds[0]] {
        char number = 0;
        while (::read(fd, &number, 1) == 1) {
        }
        window.Shutdown();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

int CZephApp::Run(const QStringList& files)
{
    lock_ = std::make_unique<QLockFile>(LockPath());
    lock_->setStaleLockTime(0); // a lock is stale only when its process is gone
    if (!lock_->tryLock(0)) {
        // Another instance runs: it shows itself and takes the files; this one ends
        // whether or not it could be reached.
        if (HandToFirstInstance(files))
            Say(QStringLiteral("another instance is running; handed it %1 file(s)").arg(files.size()));
        else
            Say(QStringLiteral("another instance holds %1 but does not answer").arg(LockPath()));
        return 0;
    }
    QLocalServer::removeServer(SocketName()); // left behind by a crash
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(SocketName());

    CZephDlg window;
    CatchTerminationSignals(window);
    connect(&window, &CZephDlg::LoadFinished, this,
            [this](int count) { Say(QStringLiteral("%1 file(s) in the list").arg(count)); });
    connect(this, &CZephApp::Activated, &window, [&window](const QStringList& handed) {
        if (window.isMinimized())
            window.showNormal();
        window.raise();
        window.activateWindow();
        window.LoadPaths(handed);
    });
    if (!files.isEmpty())
        QMetaObject::invokeMethod(&window, [&window, files] { window.LoadPaths(files); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&window, [this, &window] {
        Say(QStringLiteral("window open, %1 x %2").arg(window.width()).arg(window.height()));
    }, Qt::QueuedConnection);
    window.exec();
    server_.close();
    if (window.Closing)
        Say(QStringLiteral("settings and layout saved"));
    // The settings and the layout were written as the window closed; QSettings keeps
    // nothing unwritten after its own sync, so the process may end with success.
    return 0;
}

bool VerboseRequested(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == QStringLiteral("--"))
            break;
        if (argument == QStringLiteral("--verbose"))
            return true;
    }
    return false;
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
