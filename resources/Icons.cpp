/*
 * Renders the program's icons from SVG resources, pairing a small 16-pixel drawing with a large
 * one for each icon. Name gives the resource stem and ProgramIconPath the large file.
 * LoadProgramIcon rasterises both drawings into one QIcon at eight sizes, choosing for each size
 * which drawing to use. HeaderSortImages loads the header arrows directly as icons.
 */
#include "Icons.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

QString Name(ProgramIcon icon)
{
    switch (icon) {
    case ProgramIcon::Application: return QStringLiteral("orlenza");
    case ProgramIcon::AddFiles: return QStringLiteral("add-files");
    case ProgramIcon::Mp3Format: return QStringLiteral("mp3-format");
    case ProgramIcon::WavFormat: return QStringLiteral("wav-format");
    case ProgramIcon::FlacFormat: return QStringLiteral("flac-format");
    case ProgramIcon::OpusFormat: return QStringLiteral("opus-format");
    case ProgramIcon::VorbisFormat: return QStringLiteral("vorbis-format");
    case ProgramIcon::Convert: return QStringLiteral("convert");
    case ProgramIcon::Options: return QStringLiteral("options");
    case ProgramIcon::About: return QStringLiteral("about");
    }
    // Reached only by a value outside the listed ones, which then gets an empty name.
    return {};
}

QPixmap Render(QSvgRenderer& drawing, int size)
{
    // Premultiplied ARGB cleared to transparent, so the areas the drawing leaves untouched stay
    // see-through.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawing.render(&painter, QRectF(0, 0, size, size));
    // The painter is ended before the image is converted, so every stroke is in it.
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

QString ProgramIconPath(ProgramIcon icon) { return QStringLiteral(":/icons/%1.svg").arg(Name(icon)); }

QIcon LoadProgramIcon(ProgramIcon icon)
{
    QSvgRenderer small(QStringLiteral(":/icons/%1-16.svg").arg(Name(icon)));
    QSvgRenderer large(ProgramIconPath(icon));
    QIcon result;
    // 32 is the small drawing doubled: whole pixels again, where the large one at two
    // thirds would not be.
    for (int size : {16, 24, 32, 48, 64, 96, 128, 256})
        result.addPixmap(Render(size == 16 || size == 32 ? small : large, size));
    return result;
}

QList<QIcon> HeaderSortImages()
{
    return {QIcon(QStringLiteral(":/icons/sort-none.svg")),
            QIcon(QStringLiteral(":/icons/sort-ascending.svg")),
            QIcon(QStringLiteral(":/icons/sort-descending.svg"))};
}
