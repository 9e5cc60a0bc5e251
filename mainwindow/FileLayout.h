#pragma once

#include "FileColumns.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

// The file list's layout in the profile: section "FileList", entry "Column" with one
// 8-byte record per column (shown, width; little-endian 32-bit each) and entry "SortEx"
// with one 8-byte record per sort key (column, ascending), primary first.
inline const QString FileListSection = QStringLiteral("FileList");
inline const QString ColumnEntry = QStringLiteral("Column");
inline const QString SortExEntry = QStringLiteral("SortEx");

struct ColumnLayout {
    int StoredColumns = 0; // columns the entry held, from the first; the rest take the defaults
    std::array<bool, FileColumnCount> Shown = [] {
        std::array<bool, FileColumnCount> shown;
        for (int column = 0; column < FileColumnCount; ++column)
            shown[column] = FileColumns[column].Traits.ShownByDefault;
        return shown;
    }();
    std::array<int, FileColumnCount> Widths = DefaultColumnWidths;
};

// An entry shorter than a record per described column is taken as missing; an entry of
// the described columns only (written before the tag columns) gives them, and the tag
// columns their defaults. Name and Path are shown whatever it says.
ColumnLayout ReadColumnLayout(const QByteArray& entry);
QByteArray WriteColumnLayout(const ColumnLayout& layout);

// One key per whole record, in stored order, up to the six a list keeps; without a whole
// record (or a stored column outside the list) the default key, Name ascending.
std::vector<ColumnSortInfo> ReadSortKeys(const QByteArray& entry);
QByteArray WriteSortKeys(const std::vector<ColumnSortInfo>& keys);
