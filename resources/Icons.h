#pragma once

#include <QIcon>
#include <QList>
#include <QString>

// The program's own icons, with the numbers the window tables give them.
enum class ProgramIcon {
    Application, // 128: the window icon, the About box, the Convert button
    AddFiles,    // 160: Add files
    Mp3Format,   // 165: the format button while MP3 is the output format
    WavFormat,   // 173: the format button while WAV is the output format
    FlacFormat,  // the format button while the output format is FLAC, Opus, Ogg Vorbis
    OpusFormat,
    VorbisFormat,
    Convert,     // Convert: a picture of its own, should the toolbar not reuse 128
    Options,     // 169: Options
    About,       // 159: About
};
inline constexpr ProgramIcon AllProgramIcons[] = {
    ProgramIcon::Application, ProgramIcon::AddFiles,   ProgramIcon::Mp3Format,
    ProgramIcon::WavFormat,   ProgramIcon::FlacFormat, ProgramIcon::OpusFormat,
    ProgramIcon::VorbisFormat, ProgramIcon::Convert,   ProgramIcon::Options,
    ProgramIcon::About};

// Each icon is drawn twice: on a 16-pixel grid for small sizes, and on a 48-unit grid
// that falls on whole pixels at 24 and 48 for the rest; an SVG scaled to 16 pixels from
// the large drawing would blur its outlines. The icon holds both, rendered at the sizes
// desktops ask for.
QIcon LoadProgramIcon(ProgramIcon icon);

// The large drawing's resource path (":/icons/<name>.svg"); resources/icons/ holds the
// same files for installing into the desktop's icon theme.
QString ProgramIconPath(ProgramIcon icon);

// The file list header's images, by image index: 0 no arrow (a blank that keeps the
// heading in place), 1 ascending, 2 descending.
QList<QIcon> HeaderSortImages();
