#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstdint>

class QWidget;

// Saves a window's placement in the profile and puts it back. An entry holds the show
// command, the restore-to-maximised flag and Qt's saveGeometry() bytes; the section's
// unnamed entry holds ShowModeOverride, shared by every window stored in the section.
class WindowPlacementStore {
public:
    // The show commands and flag a placement records.
    enum : std::int32_t { ShowNormal = 1, ShowMinimized = 2, ShowMaximized = 3 };
    enum : std::int32_t { RestoreToMaximized = 2 };

    struct Placement {
        std::int32_t ShowCommand = ShowNormal;
        std::int32_t Flags = 0;
        QByteArray Geometry; // QWidget::saveGeometry()
    };

    // 1 when a stored placement was applied; 0 when none is stored (or it does not
    // parse), leaving the window alone, or when the window's own placement cannot be read
    // at first use.
    int Restore(QWidget* window, const QString& key, const QString& section);
    // 1 when the placement and ShowModeOverride were both written.
    int Save(QWidget* window, const QString& key, const QString& section);
    // Applies the placement taken at first use, centred on the screen.
    void ApplyDefault(QWidget* window);

    // 1 keep the stored show command, 2 normal, 3 maximised, 4 minimised; anything else
    // keeps it unless it is minimised, which becomes normal or maximised as the window
    // was before it was minimised.
    std::int32_t ShowModeOverride = 0;
    Placement Current;
    // The window's rectangle at first use, centred on the primary screen.
    QRect Default;
    bool FirstUse = true;

    static QByteArray Encode(const Placement& placement);
    static bool Decode(const QByteArray& bytes, Placement& placement);
    static Placement Read(const QWidget* window);
    // False when the geometry bytes do not restore.
    static bool Apply(QWidget* window, const Placement& placement);
    static std::int32_t AdjustedShowCommand(const Placement& stored, std::int32_t showModeOverride);
};
