/*
 * Settles what Qt would otherwise complain of while its platform starts. EnsureRuntimeFolder may
 * set XDG_RUNTIME_DIR to a private folder under the temporary path. RefuseStartWithoutDisplay
 * exits at once when no display is named, else installs a handler that holds back every message
 * and turns the failure to load any platform plugin into one short line on stderr. DisplayIsUp,
 * called once QApplication exists, restores the earlier handler and replays what was held, except
 * the qt.qpa. categories.
 */
#include "StartChecks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Replaced by the name passed to RefuseStartWithoutDisplay; it begins each refusal.
const char* Program = "orlenza";
// The handler that was installed before ours; DisplayIsUp puts it back.
QtMessageHandler QtsHandler = nullptr;

// The context's fields are stored as byte arrays, so a replay reads copies the struct owns rather
// than the context's pointers.
struct Held {
    QtMsgType Type;
    QByteArray Category;
    QString Text;
    QByteArray File;
    QByteArray Function;
    int Line;
};
QList<Held> HeldBack;

[[noreturn]] void NoDisplay(const QString& why)
{
    std::fprintf(stderr,
                 "%s: %s, so its window cannot open here.\n"
                 "orlenza-convert converts without one (orlenza-convert --help).\n",
                 Program, qUtf8Printable(why));
    // _Exit does not flush stdio buffers, so the line is pushed out first.
    std::fflush(stderr);
    std::_Exit(1);
}

// While the platform starts, its complaints are held back: a platform that fails ends
// in our words alone; one that starts has them passed on as they would have been.
void WhilePlatformStarts(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Any other message, fatal ones included, is only held.
    if (type == QtFatalMsg && text.contains(QStringLiteral("no Qt platform plugin could be initialized"))) {
        const QByteArray display = qgetenv("DISPLAY");
        NoDisplay(display.isEmpty() ? QStringLiteral("the display could not be reached")
                                    : QStringLiteral("cannot reach the display \"%1\"").arg(QString::fromLocal8Bit(display)));
    }
    HeldBack.append({type, context.category, text, context.file, context.function, context.line});
}

} // namespace

void EnsureRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const passwd* user = ::getpwuid(::geteuid());
    if (!user)
        return;
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/runtime-" + user->pw_name;
    struct stat st {};
    // mkdir fails when the folder already exists; the folder is then used only if stat can read
    // it.
    if (::mkdir(folder.constData(), 0700) != 0 && ::stat(folder.constData(), &st) != 0)
        return;
    // Checked again after a fresh mkdir too; anything that is not our own folder leaves the
    // variable unset.
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return; // not ours: Qt's own warning says what is wrong with it
    // The mode is fixed only when it is not exactly 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.constData(), 0700) != 0)
        return;
    qputenv("XDG_RUNTIME_DIR", folder);
}

void RefuseStartWithoutDisplay(const char* program)
{
    Program = program;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // An unset platform counts as needing a display; offscreen and other platforms pass.
    const bool needsDisplay = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    if (needsDisplay && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        NoDisplay(QStringLiteral("no display was found (neither DISPLAY nor WAYLAND_DISPLAY is set)"));
    QtsHandler = qInstallMessageHandler(WhilePlatformStarts);
}

void DisplayIsUp()
{
    qInstallMessageHandler(QtsHandler);
    // How the platform was chosen (a plugin tried and passed over) is no news once it is up.
    for (const Held& held : std::exchange(HeldBack, {})) {
        if (held.Category.startsWith("qt.qpa."))
            continue;
        // Empty file and function names become null, as in a context that had none.
        const QMessageLogContext context(held.File.isEmpty() ? nullptr : held.File.constData(), held.Line,
                                         held.Function.isEmpty() ? nullptr : held.Function.constData(),
                                         held.Category.constData());
        qt_message_output(held.Type, context, held.Text);
    }
}
