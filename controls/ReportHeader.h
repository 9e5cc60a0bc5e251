#pragma once

#include "ReportModel.h"

#include <QHeaderView>

// The file list's header. A heading's image sits right of its text unless the column
// asks for it on the left, as sort arrows do on the desktop's own lists; the text keeps
// clear of it whatever its alignment.
class ReportHeader final : public QHeaderView {
    Q_OBJECT
public:
    explicit ReportHeader(QWidget* parent = nullptr);

    // The logical index of the column whose divider lies under x (viewport
    // coordinates), or -1. Hidden columns have no divider to grab.
    int DividerAt(int x) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
};
