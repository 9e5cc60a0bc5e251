#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// The desktop's folder picker as a modal dialog object: construct it, DoModal, read
// GetFolderPath. The picker runs behind Tools().PickFolder.
//
// It keeps no hooks for the picker's events: the desktop's picker (Qt's own or the
// portal's) runs its own loop and reports only the folder finally chosen. The initial
// selection is handed to it, and it refuses a typed folder that does not exist itself,
// so there is nothing left to select, report or validate while it runs.
class CFolderDialog {
public:
    explicit CFolderDialog(const QString& title, const QString& initialFolder = {},
                           QWidget* owner = nullptr);

    // IDOK when a folder with a local path was chosen, -1 when the chosen place has no
    // local path (a network place the desktop offered), IDCANCEL when cancelled.
    int DoModal();

    // The chosen folder as the picker gave it; empty unless DoModal returned IDOK.
    QString GetFolderPath() const { return folderPath_; }

private:
    QString title_;
    QString initialFolder_;
    QPointer<QWidget> owner_;
    QString folderPath_;
};
