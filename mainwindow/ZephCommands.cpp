// The commands of the main window: converting, the output format, options and About,
// and what can be done to the entries of the list.
#include "ZephDlg.h"

#include "AboutDlg.h"
#include "AudioFormat.h"
#include "ConvProg.h"
#include "ConversionRun.h"
#include "ConversionTask.h"
#include "EngineContext.h"
#include "FileColumns.h"
#include "FolderTree.h"
#include "Option.h"
#include "PathChecks.h"
#include "PlatformTools.h"
#include "PropertiesDlg.h"
#include "RenameFile.h"
#include "ReportCtrl.h"
#include "Icons.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <functional>

namespace {

std::string Bytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

} // namespace

void CZephDlg::BuildCommands()
{
    // Each action is named after its command number and stored in actions_ under that id, so later
    // code can find it. A shortcut is registered on the window only when a key is given.
    const auto command = [this](Command id, const QString& text, const QKeySequence& key,
                                std::function<void()> handler) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::number(id));
        if (!key.isEmpty()) {
            action->setShortcut(key);
            addAction(action); // an accelerator of the whole window
        }
        connect(action, &QAction::triggered, this, std::move(handler));
        actions_.insert(id, action);
        return action;
    };

    QAction* add = command(AddFiles, QStringLiteral("Add Files"), Qt::Key_F6, [this] { OnAddFilesCommand(); });
    add->setIcon(LoadProgramIcon(ProgramIcon::AddFiles));
    add->setToolTip(QStringLiteral("Add audio files to the current file list"));
    QAction* convert = command(ConvertAll, QStringLiteral("Convert"), Qt::Key_F3, [this] { ConvertFiles(false); });
    convert->setIcon(LoadProgramIcon(ProgramIcon::Application));
    convert->setToolTip(QStringLiteral("Convert the files in the list"));
    QAction* options = command(Options, QStringLiteral("Options"), QKeySequence(Qt::CTRL | Qt::Key_O),
                               [this] { OnOptions(); });
    options->setIcon(LoadProgramIcon(ProgramIcon::Options));
    options->setToolTip(QStringLiteral("Open the option dialog"));
    QAction* about = command(About, QStringLiteral("About"), {}, [this] { OnAbout(); });
    about->setIcon(LoadProgramIcon(ProgramIcon::About));
    about->setToolTip(QStringLiteral("About Orlenza"));

    // The text after the tab is shown in the menu's shortcut column.
    QAction* selected = command(ConvertSelected, QStringLiteral("Convert Selected\tShift+F3"),
                                QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { ConvertFiles(true); });
    command(Open, QStringLiteral("Open"), {}, [this] { OnOpen(); });
    command(Properties, QStringLiteral("Properties"), {}, [this] { OnProperties(); });
    command(RemoveSelected, QStringLiteral("Remove"), Qt::Key_Delete, [this] { OnRemoveSelected(); });
    command(Rename, QStringLiteral("Rename"), Qt::Key_F2, [this] { OnRename(); });
    command(SelectAll, QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { OnSelectAll(); });

    // The format menu under its toolbar button, checked by the format in effect.
    formatMenu_ = new QMenu(this);
    formatMenu_->setObjectName(QStringLiteral("171"));
    const struct {
        Command Id;
        const char* Text;
        std::int16_t Format;
        ProgramIcon Icon;
    } formats[] = {
        {FormatMp3, "MP3", Mp3, ProgramIcon::Mp3Format},     {FormatWav, "WAV", Wav, ProgramIcon::WavFormat},
        {FormatFlac, "FLAC", Flac, ProgramIcon::FlacFormat}, {FormatOpus, "Opus", Opus, ProgramIcon::OpusFormat},
        {FormatVorbis, "Ogg Vorbis", Vorbis, ProgramIcon::VorbisFormat},
    };
    for (const auto& f : formats) {
        const std::int16_t format = f.Format;
        // The format is captured by value, so each item sets its own format.
        QAction* choice = command(f.Id, QString::fromLatin1(f.Text), {}, [this, format] { SetFormat(format); });
        choice->setCheckable(true);
        formatMenu_->addAction(choice);
        formatIcons_.insert(format, LoadProgramIcon(f.Icon));
    }
    formatButton_ = new QToolButton(toolBar_);
    formatButton_->setObjectName(QString::number(FormatMenu));
    formatButton_->setMenu(formatMenu_);
    formatButton_->setPopupMode(QToolButton::InstantPopup);
    // The button starts with the MP3 icon; formatIcons_ holds one icon per format for later
    // changes.
    formatButton_->setIcon(formatIcons_.value(Mp3));
    formatButton_->setIconSize(QSize(48, 48));
    formatButton_->setToolTip(QStringLiteral("Quickly set the output format"));
    // The popup arrow would make this button wider than its neighbours.
    formatButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));

    toolBar_->addAction(add);
    toolBar_->addWidget(formatButton_);
    toolBar_->addAction(convert);
    toolBar_->addAction(options);
    toolBar_->addAction(about);
    // The toolbar's buttons take their action's name, the command number, so they can be looked up
    // the same way as the actions.
    for (QAction* action : {add, convert, options, about})
        if (QWidget* button = toolBar_->widgetForAction(action))
            button->setObjectName(action->objectName());

    // The context menu of a row; its first item is the double click's command.
    rowMenu_ = new QMenu(this);
    rowMenu_->setObjectName(QStringLiteral("143"));
    rowMenu_->addAction(selected);
    rowMenu_->addAction(actions_.value(Open));
    rowMenu_->addAction(actions_.value(Properties));
    rowMenu_->setDefaultAction(selected);
    // A style draws the default item bold but may size it for the menu's regular font,
    // then shortens its text to fit: measured bold, it keeps its whole text.
    QFont bold = selected->font();
    bold.setBold(true);
    selected->setFont(bold);

    connect(list_, &CReportCtrl::RightClicked, this, &CZephDlg::OnRightClick);
    connect(list_, &QAbstractItemView::doubleClicked, this, &CZephDlg::OnDoubleClick);
    // Bulk changes such as Select All and Remove set Busy while they work and refresh once at the
    // end, instead of once per row.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!ListBusy && !Busy->IsSet())
            RefreshSelectionStatus();
    });
}

void CZephDlg::OnRightClick(int row, const QPoint& globalPos)
{
    // A negative row means the click landed below the last row.
    if (row < 0)
        return; // below the last row there is nothing to act on
    rowMenu_->popup(globalPos);
}

void CZephDlg::OnDoubleClick()
{
    // A double click converts only when some row is selected.
    if (list_->FindNextRow(-1, RowSelected) != -1)
        ConvertFiles(true);
}

void CZephDlg::ConvertFiles(bool selectedOnly)
{
    // Converting is refused while a load or another list operation is under way.
    if (ListBusy || Busy->IsSet())
        return;
    const int rows = list_->CountRows(RowAny);
    // With selectedOnly and an empty list the loop finds nothing, no task is built and no window
    // is shown.
    if (!selectedOnly && rows == 0)
        return;
    if (!context_)
        return; // told at start: libmpg123 could not be set up
    const ConversionSettings& settings = store_.Settings();
    // BuildTask appends tasks to the window's run, and the window is shown only when at least one
    // task was built.
    CConvProg window(settings, context_);
    // A folder that cannot be made is reported by the batch itself.
    if (!IsFolder(settings.DesDir))
        CreateFolderTree(settings.DesDir);
    for (int row = 0; row < rows; ++row) {
        if (selectedOnly && !(list_->GetRowState(row) & RowSelected))
            continue;
        const AudioFileInfo* info = list_->GetRowData(row);
        // Rows without data, or marked Invalid by the probe, are skipped.
        if (!info || info->Invalid)
            continue;
        // The list keeps only the tags it shows: the engine reads a source's own.
        BuildTask(window.Run(), Bytes(list_->GetCellText(row, PathColumn)), Bytes(list_->GetCellText(row, NameColumn)),
                  *info, nullptr, Bytes(BelowFolder(row)));
    }
    if (!window.Run().Tasks.empty())
        window.exec();
}

// belowFolders_ is keyed by the row's AudioFileInfo pointer; a row without an entry gives an empty
// string.
QString CZephDlg::BelowFolder(int row) const { return belowFolders_.value(list_->GetRowData(row)); }

// FileCount drops even for a row without data, while the totals change only when info exists.
void CZephDlg::DeleteEntry(int row)
{
    AudioFileInfo* info = list_->GetRowData(row);
    --FileCount;
    // The map entry is removed before info is freed, so no key is left pointing at freed memory.
    belowFolders_.remove(info);
    if (info) {
        TotalSeconds -= info->Duration;
        TotalMB -= info->SizeMB;
    }
    // The row is deleted before its data is freed, so the list never holds a freed pointer.
    list_->DeleteRow(row, false);
    delete info;
}

void CZephDlg::OnOpen()
{
    const int row = list_->FindNextRow(-1, RowSelected);
    if (row < 0)
        return;
    const QString path = list_->GetCellText(row, PathColumn) + list_->GetCellText(row, NameColumn);
    // An existing file is opened with its associated application; for a missing one the user is
    // offered its removal from the list.
    if (QFileInfo::exists(path)) {
        if (!Tools().OpenUrl(QUrl::fromLocalFile(path)))
            Tools().ShowMessage(this,
                                QStringLiteral("There is no application associated with the given file name extension."),
                                MessageTitle(), MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    if (Tools().ShowMessage(this, QStringLiteral("File NOT Found!  Remove It from the List?"), MessageTitle(),
                            MessageButtons::YesNo, MessageIcon::Warning)
        != MessageAnswer::Yes)
        return;
    // Busy stays set while the row is deleted, so the selection change this causes does not
    // refresh the status text on its own.
    Busy->Set();
    DeleteEntry(row);
    RefreshTotals();
    Busy->Clear();
}

void CZephDlg::OnProperties()
{
    const int row = list_->FindNextRow(-1, RowSelected);
    if (row < 0)
        return;
    const AudioFileInfo* info = list_->GetRowData(row);
    // A row without data still opens the dialog, with a default AudioFileInfo.
    auto* properties = new CPropertiesDlg(list_->GetCellText(row, PathColumn) + list_->GetCellText(row, NameColumn),
                                          list_->GetCellText(row, TypeColumn), info ? *info : AudioFileInfo{}, this);
    properties->show();
}

void CZephDlg::OnRemoveSelected()
{
    Busy->Set();
    // Repaints are held until every row is gone and the totals are refreshed.
    list_->setUpdatesEnabled(false);
    // The search restarts from the top each time, because deleting a row shifts the rows after it.
    for (int row = list_->FindNextRow(-1, RowSelected); row != -1; row = list_->FindNextRow(-1, RowSelected))
        DeleteEntry(row);
    RefreshTotals();
    list_->setUpdatesEnabled(true);
    Busy->Clear();
}

void CZephDlg::OnRename()
{
    const int row = list_->FindNextRow(-1, RowSelected);
    if (row >= 0)
        list_->BeginCellEdit(row, NameColumn); // keeps the name as it was in PreEditText
}

void CZephDlg::OnCellChanged(int row, int column)
{
    // Only the Name column is renamed on disk; edits to other cells are ignored.
    if (column != NameColumn)
        return;
    const QString folder = list_->GetCellText(row, PathColumn);
    const QString oldName = list_->PreEditText();
    const QString newName = list_->GetCellText(row, NameColumn);
    // A name is one component: a "/" would move the file, an empty one names the folder.
    const bool valid = !newName.isEmpty() && !newName.contains(u'/') && newName != QStringLiteral(".")
                    && newName != QStringLiteral("..");
    // On success the edited text stays as the new name. Otherwise the user is told, and the old
    // name is put back into the cell.
    if (valid && RenameNoReplace(Bytes(folder + oldName), Bytes(folder + newName)))
        return;
    Tools().ShowMessage(this, QStringLiteral("Fail to Rename File!"), MessageTitle(), MessageButtons::Ok,
                        MessageIcon::None);
    list_->SetCellText(row, NameColumn, oldName);
}

void CZephDlg::OnSelectAll()
{
    Busy->Set();
    // Selects every row. Busy suppresses the per-change refresh, so the status is refreshed once,
    // after the flag is cleared.
    list_->SetRowStates(RowAny, RowSelected);
    Busy->Clear();
    RefreshSelectionStatus();
}

void CZephDlg::OnOptions()
{
    COption dialog(store_, this);
    // A reset inside the dialog updates the summary at once; the refresh after DoModal covers
    // whatever else the dialog changed.
    connect(&dialog, &COption::SettingsReset, this, &CZephDlg::RefreshFormatSummary);
    dialog.DoModal();
    RefreshFormatSummary();
}

void CZephDlg::OnAbout()
{
    CAboutDlg about(this);
    about.DoModal();
}
