/*
 * Shows a progress dialog, laid out in dialog units, with an indeterminate bar and a Cancel
 * button. BeginLoading arms a single-shot timer that shows the dialog, and EndLoading stops that
 * timer and hides it. A load that ends within the delay therefore never shows the dialog. Cancel,
 * the close box and Escape all go to the onCancel callback.
 */
#include "Processing.h"

#include "DialogUnits.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>

CProcessing::CProcessing(QWidget* owner, std::function<void()> onCancel)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      onCancel_(std::move(onCancel))
{
    setFont(DialogFont());
    setWindowTitle(QStringLiteral("Processing Audio Files..."));
    setModal(false);
    const DialogUnits units(DialogFont());
    setFixedSize(units.Size(316, 44));

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("1054"));
    bar_->setGeometry(units.Rect(7, 7, 302, 11));
    bar_->setTextVisible(false);
    bar_->setRange(0, 0); // a marquee: the bar moves without saying how far it is

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("3"));
    cancel->setGeometry(units.Rect(259, 23, 50, 14));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { onCancel_(); });

    showTimer_.setSingleShot(true);
    // The check keeps a timer that fires while the dialog is already up from calling show again.
    connect(&showTimer_, &QTimer::timeout, this, [this] {
        if (!isVisible())
            show();
    });
}

void CProcessing::BeginLoading()
{
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Clears the caption so the last file name of an earlier load is not shown when the dialog
    // appears.
    setWindowTitle(QString());
    showTimer_.start(ShowDelayMilliseconds);
}

void CProcessing::EndLoading()
{
    showTimer_.stop();
    hide();
}

void CProcessing::closeEvent(QCloseEvent* event)
{
    // The close box counts as Cancel, so closing the dialog asks the loader to stop.
    onCancel_();
    QDialog::closeEvent(event);
}

void CProcessing::keyPressEvent(QKeyEvent* event)
{
    // Escape would only hide the dialog while the files keep coming.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        onCancel_();
        return;
    }
    QDialog::keyPressEvent(event);
}
