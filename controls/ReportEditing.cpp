// In-place editing: one line edit laid over the cell being edited.
#include "ReportCtrl.h"

#include "ReportHeader.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>

void CReportCtrl::SetEditingAllowed(bool allow)
{
    if (!allow)
        FinishCellEdit(true);
    editingAllowed_ = allow;
}

bool CReportCtrl::AddEditColumn(int column)
{
    if (column < 0 || column >= ColumnCount()
        || std::find(editColumns_.begin(), editColumns_.end(), column) != editColumns_.end())
        return false;
    editColumns_.push_back(column);
    return true;
}

bool CReportCtrl::IsCellEditing() const
{
    return model_->IsRow(editRow_) && model_->IsColumn(editColumn_);
}

bool CReportCtrl::BeginCellEdit(int row, int column)
{
    if (!model_->IsRow(row) || !model_->IsColumn(column))
        return false;
    if (row == editRow_ && column == editColumn_)
        return true;
    FinishCellEdit(true);
    // The owner may have removed rows while it handled the committed edit.
    if (!model_->IsRow(row))
        return false;

    // Selecting first: bringing the row into view scrolls, and scrolling ends an edit.
    const QModelIndex cell = model_->index(row, column);
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    const Qt::Alignment format = model_->ColumnAt(column).Format;
    Qt::Alignment alignment = Qt::AlignLeft;
    if (!isHeaderHidden() && (format & Qt::AlignHCenter))
        alignment = Qt::AlignHCenter;
    else if (!isHeaderHidden() && (format & Qt::AlignRight))
        alignment = Qt::AlignRight;
    if (!cellEditor_) {
        cellEditor_ = new QLineEdit(viewport());
        cellEditor_->hide();
        cellEditor_->installEventFilter(this);
    }
    if (alignment != editorAlignment_) {
        editorAlignment_ = alignment;
        cellEditor_->setAlignment(alignment | Qt::AlignVCenter);
    }
    cellEditor_->setFont(font());

    editRow_ = row;
    editColumn_ = column;
    PlaceEditor();
    const QString text = model_->Record(row).Texts[column];
    cellEditor_->setText(text);
    cellEditor_->show();
    // A file name is offered without its extension.
    const qsizetype dot = text.lastIndexOf(u'.');
    cellEditor_->setSelection(0, static_cast<int>(dot < 0 ? text.size() : dot));
    cellEditor_->setFocus(Qt::OtherFocusReason);
    if (column == 0)
        preEditText_ = text;
    return true;
}

bool CReportCtrl::FinishCellEdit(bool commit)
{
    if (!IsCellEditing())
        return false;
    const int row = editRow_;
    const int column = editColumn_;
    bool changed = false;
    if (commit && cellEditor_->text() != model_->Record(row).Texts[column]) {
        model_->SetText(row, column, cellEditor_->text());
        changed = true;
        // The owner may set the cell again from here (a refused rename); that nested
        // finish finds nothing changed and closes the editor.
        if (notifyWindow_) {
            ReportCellChangedEvent event(row, column, this);
            QCoreApplication::sendEvent(notifyWindow_, &event);
        }
    }
    const bool hadFocus = cellEditor_->hasFocus();
    cellEditor_->hide();
    editRow_ = -1;
    editColumn_ = -1;
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    return changed;
}

void CReportCtrl::PlaceEditor()
{
    if (!cellEditor_ || !IsCellEditing())
        return;
    // The delegate knows where the cell's text starts, past its image.
    const QModelIndex cell = model_->index(editRow_, editColumn_);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(cell);
    itemDelegateForIndex(cell)->updateEditorGeometry(cellEditor_, option, cell);
    // A framed line edit may need more height than a row has: grow it about the cell's middle.
    QRect geometry = cellEditor_->geometry();
    const int height = std::max(geometry.height(), cellEditor_->minimumSizeHint().height());
    geometry.adjust(0, -(height - geometry.height()) / 2, 0, 0);
    geometry.setHeight(height);
    cellEditor_->setGeometry(geometry);
}

bool CReportCtrl::EditorKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        TabToColumn(event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FinishCellEdit(true);
        return true;
    case Qt::Key_Escape:
        FinishCellEdit(false);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        MoveEditRow(event->key() == Qt::Key_Up);
        return true;
    default:
        return false;
    }
}

void CReportCtrl::TabToColumn(bool backwards)
{
    const int row = editRow_;
    if (editColumns_.empty()) {
        FinishCellEdit(true);
        return;
    }
    // From a column that is not editable (the owner opened it), Tab goes to the first
    // editable column and Shift+Tab to the last.
    const int count = static_cast<int>(editColumns_.size());
    const auto at = std::find(editColumns_.begin(), editColumns_.end(), editColumn_);
    int next;
    if (at == editColumns_.end()) {
        next = backwards ? editColumns_.back() : editColumns_.front();
    } else {
        const int k = static_cast<int>(at - editColumns_.begin());
        next = editColumns_[static_cast<std::size_t>(backwards ? (k - 1 + count) % count : (k + 1) % count)];
    }
    FinishCellEdit(true);
    ScrollColumnIntoView(next, false);
    BeginCellEdit(row, next);
}

void CReportCtrl::MoveEditRow(bool up)
{
    const int rows = model_->Rows();
    const int row = editRow_;
    const int column = editColumn_;
    const int target = up ? (row == 0 ? rows - 1 : row - 1) : (row == rows - 1 ? 0 : row + 1);
    FinishCellEdit(true);
    if (!model_->IsRow(target))
        return;
    scrollTo(model_->index(target, column));
    BeginCellEdit(target, column);
}

void CReportCtrl::ScrollColumnIntoView(int column, bool partialOK)
{
    if (!model_->IsColumn(column))
        return;
    QScrollBar* bar = horizontalScrollBar();
    const int scroll = bar->value();
    const int left = header_->sectionPosition(column) - scroll;
    const int width = header_->sectionSize(column);
    const int right = left + width;
    const int clientRight = viewport()->width();

    if (partialOK && left < clientRight && right > 0)
        return;
    int amount;
    if (width <= clientRight && left >= 0)
        amount = right <= clientRight ? 0 : right - clientRight;
    else
        amount = left;
    if (amount != 0)
        bar->setValue(scroll + amount);
}
