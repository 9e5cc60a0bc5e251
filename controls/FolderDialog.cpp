/*
 * Wraps Tools().PickFolder in a DoModal call that maps its answer to IDOK, IDCANCEL or -1, and
 * keeps only a local path.
 */
#include "FolderDialog.h"

#include "Dialog.h"
#include "PlatformTools.h"

CFolderDialog::CFolderDialog(const QString& title, const QString& initialFolder, QWidget* owner)
    : title_(title), initialFolder_(initialFolder), owner_(owner)
{
}

int CFolderDialog::DoModal()
{
    const std::optional<QUrl> chosen = Tools().PickFolder(owner_, title_, initialFolder_);
    if (!chosen)
        return IDCANCEL;
    const QString path = chosen->isLocalFile() ? chosen->toLocalFile() : QString();
    if (path.isEmpty())
        return -1;
    folderPath_ = path;
    return IDOK;
}
