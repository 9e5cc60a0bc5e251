#pragma once

#include <QString>

#include <cstdint>

class QWidget;

// Every desktop this program runs on draws its controls in its own style, so the flag
// that chose between themed and classic painting is always set.
inline constexpr std::int32_t VistaOrLater = 1;

// Gives a window the desktop's look for its kind. Widgets already paint in the
// application's style, which Qt takes from the desktop; this adds hover tracking, so item views highlight the row under the
// pointer as the desktop's file manager does. Returns 0 on success and 1 when there is
// no style to give; callers ignore the result. classList, appName and idList name the
// look the caller wants ("ListView", "Explorer"); Qt has one look per style.
std::int32_t ApplyWindowTheme(QWidget* window, const QString& classList, const QString& appName,
                              const QString& idList = {});
