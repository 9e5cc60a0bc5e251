#include "DesktopBatch.h"

#include "LogLines.h"
#include "PlatformTools.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString AppId = QStringLiteral(ORLENZA_APP_ID);
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString OpenFolderAction = QStringLiteral("open-folder");

std::chrono::milliseconds notifyAfter = std::chrono::seconds(10);

// One connection per bus address, kept for the process: a notification's action comes
// back on it long after its window has gone. Not Qt's own session bus, which would start
// a bus of its own where there is none.
QDBusConnection Bus(const QString& address)
{
    const QString name = QStringLiteral("orlenza-session ") + address;
    const QDBusConnection known(name);
    return known.isConnected() ? known : QDBusConnection::connectToBus(address, name);
}

void UpdateLauncher(const QString& address, double progress, bool visible)
{
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/") + QString(AppId).replace('.', '/'),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(AppId)
           << QVariantMap{{QStringLiteral("progress"), progress}, {QStringLiteral("progress-visible"), visible}};
    Bus(address).send(update);
}

// Opens the output folder of the notifications that are still up when their action is
// chosen; one per bus.
class NotificationActions : public QObject {
    Q_OBJECT
public:
    static NotificationActions& On(const QString& address)
    {
        static QHash<QString, QPointer<NotificationActions>> actions;
        QPointer<NotificationActions>& entry = actions[address];
        if (!entry)
            entry = new NotificationActions(address, qApp);
        return *entry;
    }

    void Notify(const QString& summary, const QString& body, const QString& folder)
    {
        QDBusMessage notify = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath,
                                                             NotificationsService, QStringLiteral("Notify"));
        notify << QStringLiteral("Orlenza") << 0u << QStringLiteral("orlenza") << summary << body
               << QStringList{QStringLiteral("default"), QStringLiteral("Open Folder"), OpenFolderAction,
                              QStringLiteral("Open Folder")}
               << QVariantMap{{QStringLiteral("desktop-entry"), AppId}} << -1;
        // Asynchronous: a slow or absent server never holds up the window.
        auto* watcher = new QDBusPendingCallWatcher(Bus(address_).asyncCall(notify), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<uint> reply = *call;
            if (reply.isValid())
                folders_.insert(reply.value(), folder);
            call->deleteLater();
        });
    }

private slots:
    void OnActionInvoked(uint id, const QString& action)
    {
        const auto found = folders_.constFind(id);
        if (found == folders_.constEnd() || (action != OpenFolderAction && action != QLatin1String("default")))
            return;
        Tools().OpenUrl(QUrl::fromLocalFile(*found));
    }

    void OnClosed(uint id, uint /*reason*/) { folders_.remove(id); }

private:
    NotificationActions(const QString& address, QObject* parent) : QObject(parent), address_(address)
    {
        QDBusConnection bus = Bus(address_);
        bus.connect(NotificationsService, NotificationsPath, NotificationsService, QStringLiteral("ActionInvoked"),
                    this, SLOT(OnActionInvoked(uint, QString)));
        bus.connect(NotificationsService, NotificationsPath, NotificationsService,
                    QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
    }

    const QString address_;
    QHash<uint, QString> folders_;
};

QString Summary(BatchEnd end)
{
    switch (end) {
    case BatchEnd::Finished:
        return QStringLiteral("Conversion finished");
    case BatchEnd::Failed:
        return QStringLiteral("Conversion stopped");
    case BatchEnd::Cancelled:
        break;
    }
    return QStringLiteral("Conversion cancelled");
}

// A cancelled batch's last file was cut short, not failed: a cancelled batch says no failures.
QString Counts(int converted, int failed, int files)
{
    QString text = QStringLiteral("%1 of %2 %3 converted")
                       .arg(converted)
                       .arg(files)
                       .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    return text + QLatin1Char('.');
}

} // namespace

DesktopBatch::DesktopBatch(QString outputFolder, int files)
    : bus_(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")), folder_(std::move(outputFolder)), files_(files)
{
    clock_.start();
}

DesktopBatch::~DesktopBatch()
{
    if (!ended_)
        ClearProgress();
}

std::chrono::milliseconds DesktopBatch::NotifyAfter() { return notifyAfter; }

void DesktopBatch::SetNotifyAfter(std::chrono::milliseconds after) { notifyAfter = after; }

void DesktopBatch::Progress(float batchPercent)
{
    // Whole percents: the taskbar shows no finer, and the bus is spared ten signals a second.
    const int percent = batchPercent >= 0.0f ? static_cast<int>(std::min(batchPercent, 100.0f)) : 0;
    if (bus_.isEmpty() || percent == shownPercent_)
        return;
    shownPercent_ = percent;
    UpdateLauncher(bus_, percent / 100.0, true);
}

void DesktopBatch::Log(const QString& line)
{
    if (line == QLatin1String(LogText::StatusOk))
        ++converted_;
    else if (line == QLatin1String(LogText::StatusError))
        ++failed_;
}

void DesktopBatch::Ended(BatchEnd end)
{
    if (ended_)
        return;
    ended_ = true;
    if (bus_.isEmpty())
        return;
    if (end == BatchEnd::Finished)
        Progress(100.0f);
    ClearProgress();
    if (clock_.elapsed() <= notifyAfter.count() || QApplication::activeWindow())
        return; // the user saw it end, or had no time to look away
    // A batch that went on past failed files (KeepGoing) ends finished with them.
    const int failed = end == BatchEnd::Cancelled ? 0 : failed_;
    NotificationActions::On(bus_).Notify(Summary(end), Counts(converted_, failed, files_), folder_);
}

void DesktopBatch::ClearProgress()
{
    if (bus_.isEmpty() || shownPercent_ < 0)
        return;
    shownPercent_ = -1;
    UpdateLauncher(bus_, 0.0, false);
}

#include "DesktopBatch.moc"
