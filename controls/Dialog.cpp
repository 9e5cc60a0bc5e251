#include "Dialog.h"

#include <QLabel>

CDialog::CDialog(int widthUnits, int heightUnits, QWidget* parent)
    : QDialog(parent), units_(DialogFont())
{
    setFont(DialogFont());
    resize(units_.Size(widthUnits, heightUnits));
}

int CDialog::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

void CDialog::PlaceWidget(QWidget* parent, QPoint origin, QWidget* control, int controlId, int x, int y, int width,
                          int height)
{
    if (control->parentWidget() != parent)
        control->setParent(parent);
    if (controlId != 0)
        control->setObjectName(QString::number(controlId));
    QRect rect = units_.Rect(x, y, width, height).translated(origin);
    // The tables were drawn for Tahoma; in a desktop font with wider letters a label
    // would lose its last letter, so a one-line label grows to its text, away from the
    // side it is aligned to.
    if (auto* label = qobject_cast<QLabel*>(control); label && !label->wordWrap()) {
        const int needed = TextWidth(label->font(), label->text())
                         + 2 * (label->margin() + label->frameWidth());
        if (needed > rect.width()) {
            if (label->alignment() & Qt::AlignRight)
                rect.setLeft(rect.right() + 1 - needed);
            else
                rect.setWidth(needed);
        }
    }
    control->setGeometry(rect);
}

QWidget* CDialog::Control(int controlId) const
{
    return findChild<QWidget*>(QString::number(controlId), Qt::FindDirectChildrenOnly);
}

void CDialog::setVisible(bool visible)
{
    if (visible && !initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

void CDialog::done(int result)
{
    if (!destroyed_) {
        destroyed_ = true;
        OnDestroy();
    }
    QDialog::done(result);
}
