#pragma once

#include "FileColumns.h"
#include "ReportCtrl.h"
#include "Screenshot.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

// The main window's file list as a test sees it: a shown CReportCtrl with the columns
// of the main window (the tag columns hidden, as on a first start), rows filled as the
// loader fills them, and the records the rows point to.
struct FileRow {
    QString Name = QStringLiteral("song.wav");
    QString Type = QStringLiteral("WAV");
    double SizeMB = 1.0;
    std::uint32_t SampleRate = 44100;
    std::uint32_t Channels = 2;
    bool Invalid = false;
    QString Path = QStringLiteral("/home/anna/Music/");
};

class FileList {
public:
    explicit FileList(QSize size = {760, 320})
    {
        AddFileColumns(List);
        for (int column = 0; column < FileColumnCount; ++column)
            if (!FileColumns[column].Traits.ShownByDefault)
                List.SetColumnVisible(column, false);
        List.resize(size);
        List.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&List));
    }

    // Appends a row the way the loader does: an empty row, its record, then the cells.
    int Add(const FileRow& file)
    {
        const int row = List.InsertRow(List.CountRows(RowAny));
        AudioFileInfo& info = Infos.emplace_back();
        info.Invalid = file.Invalid ? 1 : 0;
        info.SizeMB = file.SizeMB;
        info.SampleRate = file.Invalid ? 0 : file.SampleRate;
        info.Channels = file.Invalid ? 0 : file.Channels;
        info.Duration = file.Invalid ? 0 : 183;
        List.SetRowData(row, &info);
        List.SetCellImage(row, NameColumn, file.Invalid ? 2 : file.Type == QStringLiteral("MP3") ? 1 : 0);
        List.SetCellText(row, NameColumn, file.Name);
        List.SetCellText(row, PathColumn, file.Path);
        List.SetCellText(row, TypeColumn, file.Invalid ? QStringLiteral("Unknown") : file.Type);
        if (file.Invalid)
            List.SetCellTextColor(row, TypeColumn, QColor(255, 0, 0), true);
        List.SetCellNumber(row, SizeColumn, file.SizeMB, 2);
        List.SetCellText(row, ModifiedColumn, QStringLiteral("2024/03/%1 18:42:07").arg(row % 28 + 1, 2, 10, QChar(u'0')));
        if (!file.Invalid) {
            List.SetCellText(row, DurationColumn, QStringLiteral("00:03:03"));
            List.SetCellText(row, FrequencyColumn, QStringLiteral("%1 Hz").arg(file.SampleRate));
            List.SetCellText(row, ChannelColumn, file.Channels == 1   ? QStringLiteral("1 (Mono)")
                                                 : file.Channels == 2 ? QStringLiteral("2 (Stereo)")
                                                                      : QString::number(file.Channels));
        }
        return row;
    }

    QStringList ColumnTexts(int column) const
    {
        QStringList texts;
        for (int row = 0; row < List.CountRows(RowAny); ++row)
            texts << List.GetCellText(row, column);
        return texts;
    }

    QHeaderView& Header() { return *List.header(); }

    // The middle of a heading, in the header viewport's coordinates.
    QPoint HeadingCentre(int column)
    {
        return {Header().sectionViewportPosition(column) + Header().sectionSize(column) / 2, Header().height() / 2};
    }

    // The middle of a cell, in the list viewport's coordinates.
    QPoint CellCentre(int row, int column)
    {
        return List.visualRect(List.model()->index(row, column)).center();
    }

    // What a user sees once the event loop has run.
    void Screenshot(const char* name)
    {
        QCoreApplication::processEvents();
        SaveScreenshot(List, QString::fromLatin1(name));
    }

    // Small file icons of our own for WAV, MP3 and unknown files (image 0, 1, 2), as the
    // main window gives the list the desktop's file-type icons.
    void ShowFileIcons()
    {
        ImageList icons;
        for (const QColor band : {QColor(46, 139, 87), QColor(65, 105, 225), QColor(160, 160, 160)}) {
            QPixmap page(16, 16);
            page.fill(Qt::transparent);
            QPainter painter(&page);
            painter.setPen(QColor(110, 110, 110));
            painter.setBrush(Qt::white);
            painter.drawRect(2, 0, 11, 15);
            painter.fillRect(3, 9, 10, 4, band);
            painter.end();
            icons.append(QIcon(page));
        }
        List.SetRowIcons(icons);
    }

    void ClickHeading(int column) { QTest::mouseClick(Header().viewport(), Qt::LeftButton, {}, HeadingCentre(column)); }
    void ClickCell(int row, int column, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(List.viewport(), Qt::LeftButton, modifiers, CellCentre(row, column));
    }

    CReportCtrl List;
    std::deque<AudioFileInfo> Infos; // stable addresses for the rows' records
};

// The owner that the list reports to: records every report, and on a sort shows the
// arrows in the header as the main window does.
class ListOwner final : public QObject {
public:
    struct Resorted {
        int Column;
        bool Ascending;
    };
    struct CellChanged {
        int Row;
        int Column;
        QString Text;              // the cell's text when the report came
        std::vector<int> Selected; // the selected rows then
    };

    explicit ListOwner(CReportCtrl& list) : list_(list) { list.SetNotifyWindow(this); }

    std::vector<Resorted> Sorts;
    std::vector<CellChanged> Changes;
    std::function<void(const ReportCellChangedEvent&)> OnCellChanged;
    bool ShowSortArrows = false;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == WM_REPORT_RESORTED) {
            const auto& sorted = static_cast<const ReportResortedEvent&>(*event);
            Sorts.push_back({sorted.Column, sorted.Ascending});
            if (ShowSortArrows) {
                for (int column = 0; column < list_.ColumnCount(); ++column)
                    list_.SetHeaderSortImage(column, column != sorted.Column ? 0 : sorted.Ascending ? 1 : 2);
            }
            return true;
        }
        if (event->type() == WM_REPORT_CELL_CHANGED) {
            const auto& changed = static_cast<const ReportCellChangedEvent&>(*event);
            EXPECT_EQ(changed.List, &list_);
            std::vector<int> selected;
            for (int row = list_.FindNextRow(-1, RowSelected); row >= 0; row = list_.FindNextRow(row, RowSelected))
                selected.push_back(row);
            Changes.push_back({changed.Row, changed.Column, list_.GetCellText(changed.Row, changed.Column), selected});
            if (OnCellChanged)
                OnCellChanged(changed);
            return true;
        }
        return QObject::event(event);
    }

private:
    CReportCtrl& list_;
};
