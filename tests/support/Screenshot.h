#pragma once

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

// Writes what a window shows to build/screenshots/<name>.png, for a person to look at.
inline void SaveScreenshot(QWidget& window, const QString& name)
{
    const QString folder = QStringLiteral(ORLENZA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
}
