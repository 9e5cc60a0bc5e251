/*
 * Serialises a placement with QDataStream behind a fixed magic number and keeps it in the profile
 * through the profile helpers. The first call to Restore records the window's centred default
 * rectangle and reads the section's override before it decodes the stored entry. Save writes the
 * entry, then writes the override back. Apply restores the geometry before it sets the show state.
 */
#include "WindowPlacementStore.h"

#include "ProfileStore.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QIODevice>
#include <QScreen>
#include <QWidget>

namespace {

constexpr quint32 Magic = 0x4f5a5031; // "OZP1"

} // namespace

QByteArray WindowPlacementStore::Encode(const Placement& placement)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << Magic << placement.ShowCommand << placement.Flags << placement.Geometry;
    return bytes;
}

bool WindowPlacementStore::Decode(const QByteArray& bytes, Placement& placement)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    Placement read;
    in >> magic >> read.ShowCommand >> read.Flags >> read.Geometry;
    // Rejects truncated data, trailing bytes, a wrong magic, empty geometry and a show command
    // outside 1 to 3, and leaves the caller's placement untouched.
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != Magic || read.Geometry.isEmpty()
        || read.ShowCommand < ShowNormal || read.ShowCommand > ShowMaximized)
        return false;
    placement = read;
    return true;
}

WindowPlacementStore::Placement WindowPlacementStore::Read(const QWidget* window)
{
    Placement placement;
    const Qt::WindowStates state = window->windowState();
    placement.ShowCommand = state.testFlag(Qt::WindowMinimized)   ? ShowMinimized
                          : state.testFlag(Qt::WindowMaximized) ? ShowMaximized
                                                                : ShowNormal;
    // A minimised window that was maximised before keeps both flags in Qt.
    if (state.testFlag(Qt::WindowMinimized) && state.testFlag(Qt::WindowMaximized))
        placement.Flags = RestoreToMaximized;
    placement.Geometry = window->saveGeometry();
    return placement;
}

bool WindowPlacementStore::Apply(QWidget* window, const Placement& placement)
{
    if (!window->restoreGeometry(placement.Geometry))
        return false;
    // Clears both the minimised and the maximised bits first, so only the stored command decides;
    // a normal command leaves neither set.
    Qt::WindowStates state = window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (placement.ShowCommand == ShowMaximized)
        state |= Qt::WindowMaximized;
    else if (placement.ShowCommand == ShowMinimized)
        state |= Qt::WindowMinimized;
    window->setWindowState(state);
    return true;
}

std::int32_t WindowPlacementStore::AdjustedShowCommand(const Placement& stored, std::int32_t showModeOverride)
{
    switch (showModeOverride) {
    case 1:
        return stored.ShowCommand;
    case 2:
        return ShowNormal;
    case 3:
        return ShowMaximized;
    case 4:
        return ShowMinimized;
    // Example: a minimised placement whose Flags is 2 (RestoreToMaximized) gives 3, maximised;
    // with Flags 0 it gives 1, normal.
    default:
        // Flags + 1: normal without the restore-to-maximised flag, maximised with it.
        return stored.ShowCommand == ShowMinimized ? stored.Flags + 1 : stored.ShowCommand;
    }
}

int WindowPlacementStore::Restore(QWidget* window, const QString& key, const QString& section)
{
    // Only the first call records Default and reads the override. A null window on that first call
    // still uses it up, so Default is then never recorded.
    if (FirstUse) {
        FirstUse = false;
        if (!window)
            return 0;
        Default = window->geometry();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            Default.moveTo(area.x() + (area.width() - Default.width()) / 2,
                           area.y() + (area.height() - Default.height()) / 2);
        }
        ShowModeOverride = GetProfileInt(section, QString(), 0);
    }
    Placement stored;
    // An empty or unparsable entry returns 0 and leaves Current as it was.
    if (!window || !Decode(GetProfileBinary(section, key), stored))
        return 0;
    Current = stored;
    Current.ShowCommand = AdjustedShowCommand(stored, ShowModeOverride);
    return Apply(window, Current) ? 1 : 0;
}

int WindowPlacementStore::Save(QWidget* window, const QString& key, const QString& section)
{
    if (!window)
        return 0;
    Current = Read(window);
    // The override is written only after the placement is written. Either failure returns 0, and
    // Current already holds the placement just read.
    if (!WriteProfileBinary(section, key, Encode(Current)))
        return 0;
    return WriteProfileInt(section, QString(), ShowModeOverride) ? 1 : 0;
}

void WindowPlacementStore::ApplyDefault(QWidget* window)
{
    // Does nothing until a first Restore has recorded Default.
    if (!window || Default.isNull())
        return;
    window->setWindowState(window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    window->setGeometry(Default);
}
