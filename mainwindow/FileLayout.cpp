#include "FileLayout.h"

#include <QtEndian>

#include <algorithm>

namespace {

constexpr int RecordSize = 8;

std::int32_t ReadInt(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

void AppendInt(QByteArray& bytes, std::int32_t value)
{
    char buffer[4];
    qToLittleEndian<qint32>(value, buffer);
    bytes.append(buffer, 4);
}

} // namespace

ColumnLayout ReadColumnLayout(const QByteArray& entry)
{
    ColumnLayout layout;
    if (entry.size() < DescribedColumnCount * RecordSize)
        return layout;
    layout.StoredColumns = std::min<int>(FileColumnCount, static_cast<int>(entry.size() / RecordSize));
    for (int column = 0; column < layout.StoredColumns; ++column) {
        // A column that cannot be hidden from the header's menu is never hidden by a
        // stored entry either: a list without them would have no header to ask.
        layout.Shown[column] = ReadInt(entry, column * RecordSize) != 0 || !FileColumns[column].Traits.Hideable;
        layout.Widths[column] = ReadInt(entry, column * RecordSize + 4);
    }
    return layout;
}

QByteArray WriteColumnLayout(const ColumnLayout& layout)
{
    QByteArray bytes;
    for (int column = 0; column < FileColumnCount; ++column) {
        AppendInt(bytes, layout.Shown[column] ? 1 : 0);
        AppendInt(bytes, layout.Widths[column]);
    }
    return bytes;
}

std::vector<ColumnSortInfo> ReadSortKeys(const QByteArray& entry)
{
    // Keys beyond the ones a list keeps are never written, and reading them all would let
    // a hostile entry decide how much memory a sort takes.
    std::vector<ColumnSortInfo> keys;
    const qsizetype end = std::min<qsizetype>(entry.size(), static_cast<qsizetype>(MaxSortKeys) * RecordSize);
    for (qsizetype offset = 0; offset + RecordSize <= end; offset += RecordSize) {
        const ColumnSortInfo key{ReadInt(entry, offset), ReadInt(entry, offset + 4)};
        // A key for a column the list does not have would sort by nothing.
        if (key.Column < 0 || key.Column >= FileColumnCount) {
            keys.clear();
            break;
        }
        keys.push_back(key);
    }
    if (keys.empty())
        keys.push_back({NameColumn, 1});
    return keys;
}

QByteArray WriteSortKeys(const std::vector<ColumnSortInfo>& keys)
{
    QByteArray bytes;
    for (const ColumnSortInfo& key : keys) {
        AppendInt(bytes, key.Column);
        AppendInt(bytes, key.Ascending);
    }
    return bytes;
}
