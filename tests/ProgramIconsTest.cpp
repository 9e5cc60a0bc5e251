/*
 * Renders every program icon at four sizes and checks that each rendering has the size asked for
 * and at least one fully opaque pixel. It then draws all the icons onto one sheet and saves it as
 * a PNG to be looked at. Rendered goes through LoadProgramIcon and a pixmap, then converts to
 * ARGB32 so that Painted can read alpha with qAlpha. The sheet uses the same Rendered and Sizes as
 * the checks, so the saved picture matches what was tested.
 */
#include "Icons.h"
#include "Screenshot.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The sheet's columns follow this order: column c of each ground shows Sizes[c].
constexpr int Sizes[] = {16, 24, 48, 256};

QImage Rendered(ProgramIcon icon, int size)
{
    // The ARGB32 conversion keeps the alpha channel that Painted reads, whatever format the pixmap
    // came in.
    return LoadProgramIcon(icon).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Returns true at the first pixel with alpha 255. A fully transparent image, or one that is only
// partly opaque everywhere, counts as unpainted.
bool Painted(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return true;
    return false;
}

} // namespace

// A drawing missing from the resources or one Qt cannot read leaves an empty image.
TEST(ProgramIcons, EveryDrawingLoadsAtEverySize)
{
    for (ProgramIcon icon : AllProgramIcons)
        for (int size : Sizes) {
            const QImage image = Rendered(icon, size);
            EXPECT_EQ(image.size(), QSize(size, size));
            EXPECT_TRUE(Painted(image)) << ProgramIconPath(icon).toStdString() << " at " << size;
        }
}

TEST(ProgramIcons, ScreenshotSheet)
{
    // Each icon at 16, 24, 48 and 256 pixels on a light and on a dark ground, then the
    // 16 and 24 pixel images enlarged so their pixels can be judged.
    const int cell = 264, zoom16 = 8, zoom24 = 6;
    // Four sizes on each of two grounds, plus the two columns of enlarged images.
    const int columns = 2 * 4 + 2;
    const int rows = static_cast<int>(std::size(AllProgramIcons));
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32);
    sheet.fill(QColor(240, 240, 240));
    QPainter painter(&sheet);
    for (int row = 0; row < rows; ++row) {
        const ProgramIcon icon = AllProgramIcons[row];
        for (int ground = 0; ground < 2; ++ground)
            for (int column = 0; column < 4; ++column) {
                // Columns 0 to 3 are the light ground and 4 to 7 the dark one. For example, ground
                // 1 and column 2 start at x = 6 * 264 = 1584.
                const QRect area((ground * 4 + column) * cell, row * cell, cell, cell);
                if (ground == 1)
                    painter.fillRect(area, QColor(48, 52, 60));
                const int size = Sizes[column];
                // Centres the image in its cell. A 48-pixel icon in a 264 cell with centre 131 is
                // drawn from 107.
                painter.drawImage(area.center() - QPoint(size / 2, size / 2), Rendered(icon, size));
            }
        // 16 * 8 = 128 and 24 * 6 = 144 pixels, so both enlargements fit inside one 264 cell.
        const QImage small = Rendered(icon, 16).scaled(16 * zoom16, 16 * zoom16);
        const QImage medium = Rendered(icon, 24).scaled(24 * zoom24, 24 * zoom24);
        // Columns 8 and 9 come after the eight columns of the two grounds, with each enlargement
        // centred in its cell.
        painter.drawImage(8 * cell + (cell - small.width()) / 2, row * cell + (cell - small.height()) / 2, small);
        painter.drawImage(9 * cell + (cell - medium.width()) / 2, row * cell + (cell - medium.height()) / 2, medium);
    }
    painter.end();
    // The folder is named by a build macro and is created when it is missing, so that save does
    // not fail for want of it.
    const QString folder = QStringLiteral(ORLENZA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/program-icons.png")));
}
