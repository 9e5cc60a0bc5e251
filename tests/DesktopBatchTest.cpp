// The window's batches as the desktop sees them, on a private session bus with a small
// notification service that records what it is told and a listener for the taskbar entry.
#include "BatchHarness.h"
#include "ConvProg.h"
#include "DesktopBatch.h"
#include "QtPrinters.h"
#include "ScriptedTools.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

// The launcher entry URI built from the application id; every taskbar update is checked against
// it, both for progress and for the final clearing.
const QString LauncherUri = QStringLiteral("application://" ORLENZA_APP_ID ".desktop");

// One recorded Notify call: the id the server handed out, plus the arguments the checks read.
struct Notification {
    uint Id = 0;
    QString AppName, Summary, Body;
    QStringList Actions;
    QVariantMap Hints;
};

// What a desktop's notification server answers, minus the showing.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Every Notify call in arrival order; the end-of-batch tests expect exactly one entry or none.
    std::vector<Notification> Received;

public slots:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int)
    {
        // Ids start at 1 and count up, so the first notification gets id 1, which the test later
        // sends back in ActionInvoked.
        const uint id = static_cast<uint>(Received.size()) + 1;
        Received.push_back({id, appName, summary, body, actions, hints});
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}
};

// The taskbar entry's side: every Update signal, in order.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    // Each Update signal as (application URI, properties), in the order the bus delivered them.
    std::vector<std::pair<QString, QVariantMap>> Updates;

public slots:
    void Update(const QString& app, const QVariantMap& properties) { Updates.emplace_back(app, properties); }
};

// Each test gets its own dbus-daemon, with the notification server and the launcher listener on
// one connection. The program under test reaches that bus only through the session bus address
// variable set in SetUp.
class DesktopBatchTest : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedTools tools;
    std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();
    ConversionSettings settings;
    QProcess daemon;
    QString address;
    NotificationServer server;
    LauncherListener launcher;
    // The name of the test's own bus connection, so the test can find that connection again with
    // QDBusConnection(service).
    const QString service = QStringLiteral("desktop-test-service");

    void SetUp() override
    {
        settings.OutputFormat = 1; // WAV: the quickest conversion
        settings.DesDir = dir / "out/";
        // The counts of the batch one file after another: files at once let a file
        // converting beside a failed one finish.
        settings.FilesAtOnce = 1;
        // With a 1000 ms threshold, RunLongBatch's 1200 ms pause is enough to make the batch count
        // as long.
        DesktopBatch::SetNotifyAfter(std::chrono::milliseconds(1000));

        // --print-address=1 writes the new bus's address on standard output, which is read back
        // below.
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000))
            GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus)";
        // The address arrives as one line. Reading before it is there would give an empty address.
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, 5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // Pointing the session bus variable at the private daemon makes the program's desktop
        // calls land here and not on a real desktop.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

        QDBusConnection bus = QDBusConnection::connectToBus(address, service);
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        // Owning the well-known notifications name means the program's Notify calls reach the
        // server object below.
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportAllSlots));
        // An empty service and path match Update signals from any sender and any object path.
        ASSERT_TRUE(bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                QStringLiteral("Update"), &launcher, SLOT(Update(QString, QVariantMap))));
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(service);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Puts the threshold back to 10 seconds, the same value AShortBatchSendsNoNotification
        // sets for itself.
        DesktopBatch::SetNotifyAfter(std::chrono::seconds(10));
        // The daemon is not running when SetUp skipped because dbus-daemon could not start.
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }

    // Writes a quarter-second stereo sweep: 22050 / 4 = 5512 frames at 22050 Hz.
    std::string Source(const std::string& name)
    {
        const std::string path = dir / name;
        WriteWav(path, 22050, 2, 22050 / 4, Signal::Sweep);
        return path;
    }

    // A window with one task per source; a source that is not there fails its file.
    std::unique_ptr<CConvProg> Window(const std::vector<std::string>& sources)
    {
        auto window = std::make_unique<CConvProg>(settings, context);
        for (const std::string& path : sources) {
            const auto [folder, name] = SplitPath(path);
            // The entry gives the same rate, channels and length as Source writes. For a path with
            // no file behind it, the entry still claims a WAV, so the failure comes only when the
            // file is read.
            BuildTask(window->Run(), folder, name, WavEntry(22050, 2, 22050 / 4));
        }
        return window;
    }

    static QPushButton* PauseButton(CConvProg& window)
    {
        // Clicking this control sets Run().Paused, as RunLongBatch asserts right after the first
        // click.
        return qobject_cast<QPushButton*>(window.Control(1075));
    }

    // Starts the batch, holds it paused past the notification's threshold, and lets it go
    // on while the user works in another program (no window of ours active) or in ours.
    static void RunLongBatch(CConvProg& window, bool windowActive)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(PauseButton(window), Qt::LeftButton);
        ASSERT_TRUE(window.Run().Paused.IsSet());
        // 1200 ms is just over the 1000 ms threshold set in SetUp.
        QTest::qWait(1200);
        if (windowActive) {
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        } else {
            // Clearing the active window stands for the user having switched to another program.
            QApplication::setActiveWindow(nullptr);
        }
        // The second click releases the pause, so the batch goes on from here.
        QTest::mouseClick(PauseButton(window), Qt::LeftButton);
    }

    static bool Ended(CConvProg& window)
    {
        // Waits up to 30 s for the batch thread to end. It returns false instead of hanging if the
        // thread is still alive.
        return QTest::qWaitFor([&] { return !window.Run().BatchThread.Alive(); }, 30000);
    }

    // Gives the bus time to deliver whatever the batch's end sent.
    void Settle() { QTest::qWait(300); }
};

// The batch's progress on the taskbar entry: whole steps that never go back, reaching 1,
// then the entry cleared.
void ExpectProgressRisesToOneThenCleared(const std::vector<std::pair<QString, QVariantMap>>& updates)
{
    // At least two progress steps plus the final clearing update.
    ASSERT_GE(updates.size(), 3u);
    double last = -1.0;
    // Every update except the last must be a visible, strictly rising progress value. A repeated
    // value fails as surely as a drop.
    for (std::size_t i = 0; i + 1 < updates.size(); ++i) {
        EXPECT_EQ(updates[i].first, LauncherUri);
        EXPECT_TRUE(updates[i].second.value("progress-visible").toBool()) << i;
        const double progress = updates[i].second.value("progress").toDouble();
        EXPECT_GT(progress, last) << i;
        last = progress;
    }
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_EQ(updates.back().first, LauncherUri);
    // The default of true makes an update that lacks progress-visible fail, instead of passing as
    // hidden.
    EXPECT_FALSE(updates.back().second.value("progress-visible", true).toBool());
}

// One end-of-batch scenario. Summary and Body are the exact notification texts the server must
// receive.
struct EndCase {
    const char* Name;
    std::vector<const char*> Sources; // "missing.wav" is not made
    bool Cancel;
    const char* Summary;
    const char* Body;
    bool KeepGoing = false;
};

class DesktopBatchEnd : public DesktopBatchTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(DesktopBatchEnd, AnUnseenLongBatchSendsOneNotificationWithItsCounts)
{
    const EndCase& c = GetParam();
    std::vector<std::string> sources;
    for (const char* name : c.Sources)
        sources.push_back(std::string(name) == "missing.wav" ? std::string(dir / name) : Source(name));
    settings.KeepGoing = c.KeepGoing;
    auto window = Window(sources);
    // Cancel pauses, passes the threshold while inactive, then aborts before any file has been
    // converted, which gives 0 of 2.
    if (c.Cancel) {
        window->show();
        QTest::mouseClick(PauseButton(*window), Qt::LeftButton);
        QTest::qWait(1200);
        QApplication::setActiveWindow(nullptr);
        window->Abort();
    } else {
        RunLongBatch(*window, false);
    }
    ASSERT_TRUE(Ended(*window));
    // Waits for the first notification, then lets the bus settle so that a second, duplicate one
    // would be caught by the size check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Received.empty(); }, 5000)) << "no notification";
    Settle();

    ASSERT_EQ(server.Received.size(), 1u);
    const Notification& n = server.Received[0];
    EXPECT_EQ(n.AppName, "Orlenza");
    EXPECT_EQ(n.Summary, c.Summary);
    EXPECT_EQ(n.Body, c.Body);
    EXPECT_EQ(n.Hints.value("desktop-entry").toString(), ORLENZA_APP_ID);
    ASSERT_TRUE(n.Actions.contains("open-folder")) << n.Actions.join(',').toStdString();

    // The action opens the output folder, even after the window has gone.
    window.reset();
    // The test sends ActionInvoked itself, as a desktop would when the user clicks the action,
    // carrying the notification's id and action key.
    QDBusMessage invoked = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                      "org.freedesktop.Notifications", "ActionInvoked");
    invoked << n.Id << QStringLiteral("open-folder");
    ASSERT_TRUE(QDBusConnection(service).send(invoked));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tools.Opened.empty(); }, 5000));
    // Exactly one URL is opened: the output folder, with its trailing slash.
    EXPECT_EQ(tools.Opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir / "out/"))});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DesktopBatchEnd,
    ::testing::Values(
        EndCase{"Finished", {"a.wav", "b.wav", "c.wav"}, false, "Conversion finished", "3 of 3 files converted."},
        EndCase{"Stopped", {"a.wav", "missing.wav", "c.wav"}, false, "Conversion stopped",
                "1 of 3 files converted, 1 failed."},
        EndCase{"Cancelled", {"a.wav", "b.wav"}, true, "Conversion cancelled", "0 of 2 files converted."},
        EndCase{"FinishedPastAFailure", {"a.wav", "missing.wav", "c.wav"}, false, "Conversion finished",
                "2 of 3 files converted, 1 failed.", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DesktopBatchTest, TheTaskbarEntryFollowsTheBatchToOneAndIsCleared)
{
    auto window = Window({Source("a.wav"), Source("b.wav"), Source("c.wav")});
    RunLongBatch(*window, false);
    ASSERT_TRUE(Ended(*window));
    Settle();
    ExpectProgressRisesToOneThenCleared(launcher.Updates);
}

TEST_F(DesktopBatchTest, AShortBatchSendsNoNotification)
{
    // A 10 s threshold keeps a quarter-second file well below it, even without any pause.
    DesktopBatch::SetNotifyAfter(std::chrono::seconds(10));
    auto window = Window({Source("a.wav")});
    window->show();
    // No window of ours is active, so only the batch's short length explains the missing
    // notification.
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(Ended(*window));
    Settle();
    EXPECT_TRUE(server.Received.empty());
    ExpectProgressRisesToOneThenCleared(launcher.Updates);
}

TEST_F(DesktopBatchTest, ALongBatchInTheActiveWindowSendsNoNotification)
{
    auto window = Window({Source("a.wav")});
    // The window is active when the batch resumes, so the batch is long but still seen.
    RunLongBatch(*window, true);
    ASSERT_TRUE(Ended(*window));
    Settle();
    EXPECT_TRUE(server.Received.empty());
    ExpectProgressRisesToOneThenCleared(launcher.Updates);
}

// The private bus runs, but the program is not told of it: no session bus for it, or
// one that has gone.
class WithoutASessionBus : public DesktopBatchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WithoutASessionBus, NothingIsSentAndNothingSaid)
{
    // An empty parameter removes the variable. "gone-bus" points at a socket path in the temp
    // folder that is never created.
    if (*GetParam())
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QByteArray::fromStdString(dir / GetParam()));
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Static because the handler has to be a lambda without captures to convert to a
    // QtMessageHandler function pointer.
    static QStringList said;
    said.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { said.push_back(text); });
    auto window = Window({Source("a.wav"), Source("b.wav")});
    RunLongBatch(*window, false);
    const bool ended = Ended(*window);
    Settle();
    // The window is destroyed while the handler is still installed, so messages written during
    // teardown are recorded too.
    window.reset();
    qInstallMessageHandler(previous);

    ASSERT_TRUE(ended);
    EXPECT_TRUE(server.Received.empty());
    EXPECT_TRUE(launcher.Updates.empty());
    // Neither failure to reach a bus may leave any Qt message behind.
    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
}

// The test names become None for the unset variable and Gone for the dead socket path.
INSTANTIATE_TEST_SUITE_P(Buses, WithoutASessionBus, ::testing::Values("", "gone-bus"),
                         [](const auto& info) { return *info.param ? "Gone" : "None"; });

} // namespace

#include "DesktopBatchTest.moc"
