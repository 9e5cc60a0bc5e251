#pragma once

#include "LogLines.h"

#include <QAbstractTableModel>
#include <QPalette>
#include <QString>
#include <QTreeView>

#include <cstdint>
#include <vector>

// Numbers every log row of the process: increased before each row is added, never reset,
// so the first row shows "001 " and a second batch continues where the first ended.
extern int LogLineNumber;

// The rows of the conversion log: number, local time, text and level.
class LogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Hidden = 0, Number = 1, Time = 2, Description = 3 };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Adds a row; a held one stays out of the view's sight (rowCount) until ShowHeld.
    void Append(const QString& number, const QString& time, const QString& text, LogLevel level, bool hold = false);
    // Lets the view see every row held so far, in one insertion; false when there was none.
    bool ShowHeld();
    // The view's palette: a dark one turns the described colours into its own tints.
    void SetPalette(const QPalette& palette) { palette_ = palette; }
    void Clear();
    LogLevel Level(int row) const { return rows_[static_cast<std::size_t>(row)].Level; }
    QString Text(int row, int column) const;

private:
    struct Row {
        QString Number;
        QString Time;
        QString Text;
        LogLevel Level;
    };
    std::vector<Row> rows_;
    std::size_t shown_ = 0; // rows_ past it are held
    QPalette palette_;
};

// The progress window's log list: rows are only appended, each numbered and time-stamped,
// coloured by level on alternating backgrounds, and the list follows the newest row.
class CLogList : public QTreeView {
    Q_OBJECT
public:
    explicit CLogList(QWidget* parent = nullptr);

    // Styles, theme and the four columns.
    void Prepare();
    // Appends one row; the text colour follows the level, the background the row index.
    // While the list holds its rows, the row waits for Flush.
    void AddLogLine(const QString& text, LogLevel level);
    // A tree view lays out all its rows again for each insertion, so a batch adding
    // hundreds of rows a second would cost time growing with the log: while held, rows
    // reach the view together, at Flush (before a paint, say). Ending the hold flushes.
    void HoldRows(bool hold);
    // Shows the held rows and scrolls to the newest.
    void Flush();
    void Clear();
    // Sizes "Description" to its longest text. The widest text is kept as rows arrive,
    // so this costs the same at row 10 and at row 100,000.
    void AutoSizeDescription();

    // Every row added, held ones too.
    LogListModel& Model()
    {
        Flush();
        return model_;
    }

protected:
    bool event(QEvent* event) override;

private:
    LogListModel model_;
    int widestText_ = 0;
    bool scrollPending_ = false;
    bool holding_ = false;
};

// "%02d:%02d:%02d" of the local time now; a field that cannot be converted shows -1.
QString LocalClock();
