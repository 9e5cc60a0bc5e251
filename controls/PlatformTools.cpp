/*
 * The desktop implementation of PlatformTools, built on Qt's message boxes, file dialogs, desktop
 * services and beep, together with the global switch that lets another implementation replace it.
 * Tools() returns the installed tools when there are any, otherwise a function-local DesktopTools
 * made on the first call. SetTools swaps the pointer and hands back the old one.
 */
#include "PlatformTools.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace {

class DesktopTools final : public PlatformTools {
public:
    MessageAnswer ShowMessage(QWidget* parent, const QString& text, const QString& title,
                              MessageButtons buttons, MessageIcon icon) override
    {
        QMessageBox box(ToQt(icon), title, text,
                        buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                         : QMessageBox::Ok,
                        parent);
        const int answer = box.exec();
        // With only OK shown, Ok is reported however the box was closed.
        if (buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        // Yes is reported only for an explicit Yes; closing the box any other way reads as No.
        return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }

    void ShowDetailedMessage(QWidget* parent, const QString& text, const QString& details, const QString& title,
                             MessageIcon icon) override
    {
        QMessageBox box(ToQt(icon), title, text, QMessageBox::Ok, parent);
        box.setDetailedText(details);
        box.exec();
    }

    QStringList OpenFiles(QWidget* parent, const QString& title, const QStringList& filters,
                          const QString& defaultSuffix) override
    {
        QFileDialog dialog(parent, title);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilters(filters);
        dialog.setDefaultSuffix(defaultSuffix);
        // A cancelled dialog gives an empty list, which is the interface's cancelled answer.
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles();
    }

    std::optional<QUrl> PickFolder(QWidget* parent, const QString& title,
                                   const QString& initialFolder) override
    {
        const QUrl folder = QFileDialog::getExistingDirectoryUrl(
            parent, title, QUrl::fromLocalFile(initialFolder), QFileDialog::ShowDirsOnly);
        // Qt returns an empty URL on cancel; it becomes no answer, so an empty choice is never
        // passed on.
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    }

    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    void Beep() override { QApplication::beep(); }

private:
    static QMessageBox::Icon ToQt(MessageIcon icon)
    {
        // None, and any value not listed, fall through to NoIcon.
        switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::None:
            break;
        }
        return QMessageBox::NoIcon;
    }
};

// Null means the desktop tools are in effect; what it points to is not owned here.
PlatformTools* Installed = nullptr;

} // namespace

PlatformTools& Tools()
{
    static DesktopTools desktop;
    return Installed ? *Installed : desktop;
}

PlatformTools* SetTools(PlatformTools* tools)
{
    PlatformTools* previous = Installed;
    Installed = tools;
    return previous;
}
