#pragma once

#include "AudioFileInfo.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QPalette>
#include <QString>

#include <vector>

using ImageList = QList<QIcon>;

// What a column sorts by: its text in code point order, or a number of the row's
// AudioFileInfo.
enum class SortKind { Text, SizeMB, SampleRate, Channels, Track, Year };

// What the owner tells the list about a column beyond its heading.
struct ColumnTraits {
    SortKind Sort = SortKind::Text;
    bool Hideable = true;         // its header menu entry is enabled
    bool SeparatorBefore = false; // the header menu puts a separator before its entry
    bool ShownByDefault = true;   // shown where no stored layout says otherwise
};

// One row of the file list, a plain record. Cell vectors have one entry per column; an
// invalid colour stands for the palette's text or base colour, so rows that were never
// shaded follow the desktop's colours.
struct RowRecord {
    AudioFileInfo* UserData = nullptr; // owned by the list's owner
    std::vector<QColor> TextColors;
    std::vector<QColor> BackColors;
    std::vector<QString> Texts;
    std::vector<int> Images; // index into the row image list, -1 for none
    bool Checked = false;
};

// The rows and columns of CReportCtrl. The view asks only for what it paints, so the
// cost of a long list is the rows on screen. Edited through CReportCtrl only.
class ReportModel final : public QAbstractTableModel {
public:
    // headerData: true when the header image sits left of the heading.
    static constexpr int ImageOnLeftRole = Qt::UserRole + 1;

    struct Column {
        QString Heading;
        Qt::Alignment Format;
        ColumnTraits Traits;
        int HeaderImage = -1;
        bool ImageOnLeft = false;
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int Rows() const { return static_cast<int>(rows_.size()); }
    int Columns() const { return static_cast<int>(columns_.size()); }
    bool IsRow(int row) const { return row >= 0 && row < Rows(); }
    bool IsColumn(int column) const { return column >= 0 && column < Columns(); }

    RowRecord& Record(int row) { return rows_[row]; }
    const RowRecord& Record(int row) const { return rows_[row]; }
    const Column& ColumnAt(int column) const { return columns_[column]; }

    void InsertColumn(int index, const QString& heading, Qt::Alignment format, ColumnTraits traits);
    void RemoveColumn(int column);
    void InsertRow(int index, RowRecord record);
    // rows: ascending, without duplicates.
    void RemoveRows(const std::vector<int>& rows);
    void RemoveAllRows();

    void SetText(int row, int column, const QString& text);
    void SetImage(int row, int column, int image);
    // Call after writing colours straight into the records of the given rectangle.
    void CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn, int role);

    // Rows first … first + order.size() - 1 take the records of rows order[0], order[1], …
    // in one move. Persistent indexes (selection, focus) follow their records.
    void Permute(int first, const std::vector<int>& order);

    // The view's palette: a dark one turns the described colours into its own tints.
    void SetPalette(const QPalette& palette) { palette_ = palette; }

    ImageList SetRowIcons(const ImageList& icons);
    const ImageList& RowIcons() const { return rowIcons_; }
    ImageList SetHeaderIcons(const ImageList& icons);
    const ImageList& HeaderIcons() const { return headerIcons_; }
    void SetHeaderImage(int column, int image, bool imageOnLeft);

private:
    QPalette palette_;
    std::vector<RowRecord> rows_;
    std::vector<Column> columns_;
    ImageList rowIcons_;
    ImageList headerIcons_;
};
