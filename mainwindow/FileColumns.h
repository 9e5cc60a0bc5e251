#pragma once

#include "ReportCtrl.h"

#include <array>

// The file list's columns in index order: the index is the column's place in the list,
// in the saved layout and in the sort keys. A new column is one enumerator and one row
// of FileColumns, in the same place.
enum FileColumn : int {
    NameColumn,
    PathColumn,
    TypeColumn,
    SizeColumn,
    ModifiedColumn,
    DurationColumn,
    FrequencyColumn,
    ChannelColumn,
    TitleColumn,
    ArtistColumn,
    AlbumColumn,
    TrackColumn,
    GenreColumn,
    YearColumn,
    FileColumnCount
};

// The columns a layout stored before the tag columns holds.
inline constexpr int DescribedColumnCount = TitleColumn;

struct FileColumnEntry {
    const char* Heading;
    Qt::Alignment Format;
    int DefaultWidth; // pixels, for the dialog font's base unit of 6
    ColumnTraits Traits;
};

// Name and Path say which file a row is: they cannot be hidden. The header menu sets the
// file's name, folder and type apart from its measures, and those from its tags, whose
// columns are hidden until the user shows them.
inline constexpr std::array<FileColumnEntry, FileColumnCount> FileColumns = {{
    {"Name", Qt::AlignLeft, 150, {.Hideable = false}},
    {"Path", Qt::AlignLeft, 150, {.Hideable = false}},
    {"Type", Qt::AlignRight, 65, {}},
    {"Size(MB)", Qt::AlignRight, 85, {.Sort = SortKind::SizeMB, .SeparatorBefore = true}},
    {"Last Modified", Qt::AlignRight, 120, {}},
    {"Duration", Qt::AlignRight, 88, {}},
    {"Frequency", Qt::AlignRight, 96, {.Sort = SortKind::SampleRate}},
    {"Channel", Qt::AlignRight, 88, {.Sort = SortKind::Channels}},
    {"Title", Qt::AlignLeft, 150, {.SeparatorBefore = true, .ShownByDefault = false}},
    {"Artist", Qt::AlignLeft, 120, {.ShownByDefault = false}},
    {"Album", Qt::AlignLeft, 120, {.ShownByDefault = false}},
    {"Track", Qt::AlignRight, 50, {.Sort = SortKind::Track, .ShownByDefault = false}},
    {"Genre", Qt::AlignLeft, 80, {.ShownByDefault = false}},
    {"Year", Qt::AlignRight, 50, {.Sort = SortKind::Year, .ShownByDefault = false}},
}};

inline constexpr std::array<int, FileColumnCount> DefaultColumnWidths = [] {
    std::array<int, FileColumnCount> widths{};
    for (int column = 0; column < FileColumnCount; ++column)
        widths[column] = FileColumns[column].DefaultWidth;
    return widths;
}();

// Appends the file list's columns to list, in index order, at the given widths.
inline void AddFileColumns(CReportCtrl& list, const std::array<int, FileColumnCount>& widths = DefaultColumnWidths)
{
    for (int column = 0; column < FileColumnCount; ++column) {
        const FileColumnEntry& entry = FileColumns[column];
        list.AddColumn(list.ColumnCount(), QString::fromLatin1(entry.Heading), entry.Format, widths[column], entry.Traits);
    }
}
