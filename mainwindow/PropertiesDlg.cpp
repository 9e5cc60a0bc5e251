#include "PropertiesDlg.h"

#include "DialogUnits.h"
#include "MediaProbe.h"
#include "StatusTexts.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace {

QString DateText(const QDateTime& time)
{
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::LongFormat) : QStringLiteral("Unknown");
}

QString SizeText(qint64 bytes)
{
    return QStringLiteral("%1 (%2 bytes)").arg(QLocale().formattedDataSize(bytes), QLocale().toString(bytes));
}

} // namespace

CPropertiesDlg::CPropertiesDlg(const QString& path, const QString& typeText, const AudioFileInfo& info,
                               QWidget* parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(DialogFont());
    const QFileInfo file(path);
    setWindowTitle(QStringLiteral("%1 Properties").arg(file.fileName()));

    auto* form = new QFormLayout;
    const auto row = [this, form](const QString& label, const QString& value) {
        auto* shown = new QLabel(value, this);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setObjectName(label);
        form->addRow(label, shown);
    };
    row(QStringLiteral("Name:"), file.fileName());
    row(QStringLiteral("Folder:"), file.absolutePath());
    row(QStringLiteral("Size:"), file.exists() ? SizeText(file.size()) : QStringLiteral("The file is gone"));
    row(QStringLiteral("Created:"), DateText(file.birthTime()));
    row(QStringLiteral("Modified:"), DateText(file.lastModified()));
    row(QStringLiteral("Accessed:"), DateText(file.lastRead()));
    row(QStringLiteral("Format:"), info.Invalid ? QStringLiteral("%1 (cannot be converted)").arg(typeText) : typeText);
    if (!info.Invalid) {
        row(QStringLiteral("Sample rate:"), QString::fromStdString(FrequencyText(info.SampleRate)));
        row(QStringLiteral("Channels:"), QString::fromStdString(ChannelText(info.Channels)));
        row(QStringLiteral("Duration:"),
            QStringLiteral("%1 (%2 s)").arg(ClockText(info.Duration), QLocale().toString(info.Duration, 'f', 3)));
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString CPropertiesDlg::Value(const QString& label) const
{
    const auto* shown = findChild<QLabel*>(label);
    return shown ? shown->text() : QString();
}
