#include "ZephDlg.h"

#include "AudioFormat.h"
#include "ConvProg.h"
#include "EngineContext.h"
#include "FileColumns.h"
#include "FileLayout.h"
#include "FileLoader.h"
#include "MediaProbe.h"
#include "MessageHandler.h"
#include "PlatformTools.h"
#include "Processing.h"
#include "ReportCtrl.h"
#include "Icons.h"
#include "ProfileStore.h"
#include "StatusTexts.h"
#include "VisualStyle.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <ctime>
#include <utility>

QPointer<CZephDlg> MainDialog;

namespace {

const QString PlacementEntry = QStringLiteral("{08498238-9FCE-4F3C-861C-BE77C5E25FD5}");
const QString LoadingCaption = QStringLiteral("Loading files, this may takes up to minutes, please wait...");
constexpr int StatusBarHeight = 25;
// The longest the window waits for a loader it has told to stop.
constexpr int LoaderWaitMilliseconds = 500;

QString ModifiedText(const std::optional<std::time_t>& modified)
{
    std::tm local{};
    if (!modified || !localtime_r(&*modified, &local))
        return {};
    char text[32];
    if (std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local) == 0)
        return {};
    return QString::fromLatin1(text);
}

} // namespace

CZephDlg::CZephDlg(QWidget* parent) : CResizeDlg(601, 388, parent)
{
    setWindowTitle(QStringLiteral("Orlenza"));
    list_ = Place(new CReportCtrl(this), 1003, 2, 35, 597, 336);
    layoutTimer_.setSingleShot(true);
    statusTimer_.setSingleShot(true);
    connect(&layoutTimer_, &QTimer::timeout, this, &CZephDlg::LayoutBars);
    connect(&statusTimer_, &QTimer::timeout, this, &CZephDlg::ShowTotals);
}

CZephDlg::~CZephDlg()
{
    // The window is going without having been closed: let any loader go first, without
    // turning the event loop for a half-destroyed window.
    Busy->Clear();
    Closing = true;
    StopLoader();
    for (int row = list_->CountRows(RowAny) - 1; row >= 0; --row)
        delete list_->GetRowData(row);
    if (MainDialog == this) {
        MainDialog = nullptr;
        SetMessageHandler({}); // the settings' messages no longer have a window
    }
}

bool CZephDlg::OnInitDialog()
{
    CResizeDlg::OnInitDialog();
    // Desktops on Linux give a window no system menu to add "&About" to: About stays on
    // the toolbar and its menu-less command.
    setWindowIcon(LoadProgramIcon(ProgramIcon::Application));

    loadingDialog_ = new CProcessing(this, [this] { OnLoadingCancelled(); });
    HideSizeGrip(); // the status bar has its own

    MainDialog = this;
    Closing = false;
    setAcceptDrops(true); // files and folders dropped from a file manager are added

    // A message the settings raise is a message box of this window.
    SetMessageHandler([this](const std::string& text, MessageKind kind) {
        Tools().ShowMessage(this, QString::fromStdString(text), MessageTitle(), MessageButtons::Ok,
                            kind == MessageKind::Error ? MessageIcon::Error : MessageIcon::None);
    });
    store_.Start();

    try {
        context_ = std::make_shared<EngineContext>();
    } catch (const std::exception& failure) {
        // Adding WAV files still works; MP3 files and conversions report why they fail.
        Tools().ShowMessage(this, QStringLiteral("Trouble with mpg123: %1").arg(QString::fromUtf8(failure.what())),
                            QStringLiteral("Fatal Error"), MessageButtons::Ok, MessageIcon::Error);
    }

    BuildBars();
    BuildCommands();
    LayoutBars();

    Busy->Clear();
    // The list fills the room between the bars, then grows with the window.
    QRect room = list_->geometry();
    room.setTop(std::max(room.top(), toolBar_->geometry().bottom() + 1));
    room.setBottom(std::min(room.bottom(), statusBar_->geometry().top() - 1));
    list_->setGeometry(room);
    AddAnchor(list_, AnchorStretch, AnchorStretch, AnchorStretch, AnchorStretch);
    AddAnchor(statusBar_, AnchorStretch, AnchorStretch, AnchorMove, AnchorMove);
    list_->SetNotifyWindow(this);

    BuildColumns();
    list_->SetRowIcons({});
    list_->SetHeaderImages(HeaderSortImages());
    list_->SetHeaderSortable(true);
    const std::vector<ColumnSortInfo> keys = ReadSortKeys(GetProfileBinary(FileListSection, SortExEntry));
    list_->SortKeys() = keys;

    list_->SetEditingAllowed(true);
    list_->AddEditColumn(NameColumn);
    list_->SetEmptyHints(true);

    TotalMB = TotalSeconds = 0;
    FileCount = 0;

    if (!Placement.Restore(this, PlacementEntry, QStringLiteral("Position")))
        setWindowState(windowState() | Qt::WindowMaximized);
    if (VistaOrLater)
        list_->ApplyExplorerTheme();
    RefreshFormatSummary();
    return true;
}

void CZephDlg::BuildBars()
{
    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(true);
    for (int pane = 0; pane < 3; ++pane) {
        panes_[pane] = new QLabel(statusBar_);
        panes_[pane]->setObjectName(QStringLiteral("pane%1").arg(pane));
        statusBar_->addWidget(panes_[pane], pane == 2 ? 1 : 0);
    }

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolbar"));
    toolBar_->setIconSize(QSize(48, 48));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
}

void CZephDlg::BuildColumns()
{
    ColumnLayout layout = ReadColumnLayout(GetProfileBinary(FileListSection, ColumnEntry));
    // The default widths fit Tahoma 8, whose characters are 6 pixels wide on average (a
    // base unit of 6); a wider desktop font gets them widened alike.
    const double scale = std::max(1.0, Units().BaseX() / 6.0);
    for (int column = layout.StoredColumns; column < FileColumnCount; ++column)
        layout.Widths[column] = static_cast<int>(layout.Widths[column] * scale);
    AddFileColumns(*list_, layout.Widths);
    for (int column = 0; column < FileColumnCount; ++column)
        if (!layout.Shown[column])
            list_->SetColumnVisible(column, false);
}

QString CZephDlg::PaneText(int pane) const { return panes_[pane]->text(); }

void CZephDlg::LayoutBars()
{
    if (!statusBar_)
        return;
    const int width = this->width();
    statusBar_->setGeometry(0, height() - StatusBarHeight, width, StatusBarHeight);
    toolBar_->setGeometry(toolBar_->x(), toolBar_->y(), width - toolBar_->x(), toolBar_->sizeHint().height());
    const int inner = statusBar_->contentsRect().width();
    panes_[0]->setFixedWidth(inner / 4);
    panes_[1]->setFixedWidth(inner / 4);
    toolBar_->update();
    list_->update();
}

void CZephDlg::RefreshTotals()
{
    list_->ApplyRowShading(false);
    ShowTotals();
    RefreshSelectionStatus();
}

void CZephDlg::ShowTotals()
{
    const QString totals = TotalsText(FileCount, TotalMB, TotalSeconds);
    panes_[0]->setText(totals);
    panes_[0]->setToolTip(totals);
}

void CZephDlg::RefreshSelectionStatus()
{
    int selected = 0;
    double megabytes = 0;
    double seconds = 0;
    for (int row = list_->FindNextRow(-1, RowSelected); row != -1; row = list_->FindNextRow(row, RowSelected)) {
        ++selected;
        if (const AudioFileInfo* info = list_->GetRowData(row)) {
            megabytes += info->SizeMB;
            seconds += info->Duration;
        }
    }
    panes_[1]->setText(SelectionText(selected, megabytes, seconds));
}

void CZephDlg::RefreshFormatSummary()
{
    const QString summary = QStringLiteral("  ") + FormatSummary(store_.Settings());
    panes_[2]->setText(summary);
    panes_[2]->setToolTip(summary);
    UpdateFormatButton();
}

void CZephDlg::UpdateFormatButton()
{
    if (!formatButton_)
        return;
    // A value that names no format leaves the image as it is and checks nothing.
    const std::int16_t format = StoredFormatOf(store_.Settings());
    if (formatIcons_.contains(format))
        formatButton_->setIcon(formatIcons_.value(format));
    const std::pair<Command, std::int16_t> choices[] = {
        {FormatMp3, Mp3}, {FormatWav, Wav}, {FormatFlac, Flac}, {FormatOpus, Opus}, {FormatVorbis, Vorbis}};
    for (const auto& [command, choice] : choices)
        if (QAction* action = CommandAction(command))
            action->setChecked(format == choice);
}

bool CZephDlg::LoadSettings() { return store_.LoadSettings(); }

void CZephDlg::SetFormat(std::int16_t format)
{
    SetOutputFormat(store_.Settings(), format);
    RefreshFormatSummary();
}

QAction* CZephDlg::CommandAction(Command command) const { return actions_.value(command); }

bool CZephDlg::Loading() const { return loading_; }

void CZephDlg::OnAddFilesCommand()
{
    Busy->Clear(); // tells a running loader to stop adding
    StopLoader();
    // Every format Orlenza reads first; the described three follow as they were.
    const QStringList chosen = Tools().OpenFiles(
        this, QString(),
        {QStringLiteral("All Supported Audio Files (%1)").arg(SourcePatterns().join(QLatin1Char(' '))),
         QStringLiteral("Audio Files (*.mp3 *.wav)"), QStringLiteral("Mp3 File (*.mp3)"),
         QStringLiteral("Wav File (*.wav)")},
        QStringLiteral("mp3"));
    if (chosen.isEmpty())
        return;
    StartLoader(chosen);
}

void CZephDlg::LoadPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // Files handed over while others are being added wait their turn: stopping that
    // load would drop the files it has not reached.
    if (loading_) {
        pendingPaths_.append(paths);
        return;
    }
    StartLoader(paths);
}

void CZephDlg::Shutdown()
{
    pendingPaths_.clear();
    if (loading_) {
        Busy->Clear();
        StopLoader();
    }
    if (ActiveConvProg)
        ActiveConvProg->Abort();
    close();
}

void CZephDlg::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool local = std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    if (local && !Closing)
        event->acceptProposedAction();
    else
        event->ignore();
}

void CZephDlg::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    event->acceptProposedAction();
    LoadPaths(paths);
}

void CZephDlg::StartLoader(const QStringList& paths)
{
    list_->setUpdatesEnabled(false);
    loadingDialog_->BeginLoading();
    loading_ = true;
    Busy->Set();
    setWindowTitle(LoadingCaption);
    loader_ = std::make_shared<LoaderLink>(this, Busy, ++loads_);
    loaderThread_.Start([link = loader_, paths, context = context_] { LoadFiles(link, paths, context); });
}

void CZephDlg::StopLoader()
{
    if (!loaderThread_.Started())
        return;
    if (Closing) {
        // Going away: the loader is let go at once and must not hear from this window.
        if (loader_)
            loader_->Detach();
        loaderThread_.WaitFor(LoaderWaitMilliseconds);
        loader_.reset();
        loaderThread_.Reset();
        return;
    }
    // The loader stops after its current file; events keep flowing meanwhile, so a
    // loader waiting for its message to be shown is never left hanging.
    QElapsedTimer waited;
    waited.start();
    while (!loaderThread_.WaitFor(5) && waited.elapsed() < LoaderWaitMilliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // One still busy (a very long probe) is let go: detached, it posts nothing more.
    if (loader_)
        loader_->Detach();
    loader_.reset();
    loaderThread_.Reset();
    if (loading_)
        OnLoaderDone(false);
}

void CZephDlg::OnLoaderReading(const QString& path)
{
    loadingDialog_->setWindowTitle(QStringLiteral("Reading  ") + path);
}

int CZephDlg::IconFor(const QString& folder, const QString& name, const QString& extension)
{
    // The icon depends only on the file's type, so one is looked up per extension.
    const auto cached = iconCache_.constFind(extension);
    if (cached != iconCache_.constEnd())
        return *cached;
    static QFileIconProvider provider;
    ImageList icons = list_->SetRowIcons({});
    icons.append(provider.icon(QFileInfo(folder + name)));
    const int index = static_cast<int>(icons.size()) - 1;
    list_->SetRowIcons(icons);
    iconCache_.insert(extension, index);
    return index;
}

void CZephDlg::OnAddFileEntry(const LoadedFile& file)
{
    auto* info = new AudioFileInfo(file.Info);
    const int row = list_->InsertRow(list_->CountRows(RowAny), QString(), -1, info);
    if (row < 0) {
        delete info;
        return;
    }
    ++FileCount;
    CurrentItem = row;
    // A record may take the address of one deleted before.
    if (file.Below.isEmpty())
        belowFolders_.remove(info);
    else
        belowFolders_.insert(info, file.Below);
    list_->SetCellText(row, NameColumn, file.Name);
    list_->SetCellText(row, PathColumn, file.Folder);
    list_->SetCellImage(row, NameColumn, IconFor(file.Folder, file.Name, file.Extension));
    list_->SetCellNumber(row, SizeColumn, info->SizeMB, 2);
    TotalMB += info->SizeMB;
    list_->SetCellText(row, TypeColumn, QString::fromStdString(TypeText(file.Extension.toStdString(), *info)));
    list_->SetCellText(row, ModifiedColumn, ModifiedText(file.Modified));
    if (info->Invalid) {
        list_->SetCellTextColor(row, TypeColumn, QColor(255, 0, 0), true);
    } else {
        list_->SetCellText(row, DurationColumn, QString::fromStdString(DurationText(info->Duration)));
        list_->SetCellText(row, FrequencyColumn, QString::fromStdString(FrequencyText(info->SampleRate)));
        list_->SetCellText(row, ChannelColumn, QString::fromStdString(ChannelText(info->Channels)));
        list_->SetCellText(row, TitleColumn, file.Title);
        list_->SetCellText(row, ArtistColumn, file.Artist);
        list_->SetCellText(row, AlbumColumn, file.Album);
        list_->SetCellText(row, GenreColumn, file.Genre);
        if (info->Track != 0)
            list_->SetCellText(row, TrackColumn, QString::number(info->Track));
        if (info->Year != 0)
            list_->SetCellText(row, YearColumn, QString::number(info->Year));
    }
    // A probe that read the file keeps its duration in the total, usable or not.
    TotalSeconds += info->Duration;

    // Told when the load ends, all at once: a box per file would hold the load up at
    // every one of them. A load that was let go may still deliver a file after its end.
    if (!file.Message.isEmpty()) {
        loadProblems_.push_back({file.Folder + file.Name, file.Message, info->Format == Mp3});
        if (!loading_)
            ShowLoadProblems();
    }
}

void CZephDlg::ShowLoadProblems()
{
    const std::vector<LoadProblem> problems = std::exchange(loadProblems_, {});
    if (problems.empty())
        return;
    // libsndfile's complaint is shown plainly, libmpg123's with the error icon.
    const bool mp3 = std::any_of(problems.begin(), problems.end(), [](const LoadProblem& p) { return p.Mp3; });
    const MessageIcon icon = mp3 ? MessageIcon::Error : MessageIcon::None;
    if (problems.size() == 1) {
        Tools().ShowMessage(this, problems.front().Message, MessageTitle(), MessageButtons::Ok, icon);
        return;
    }
    constexpr std::size_t Listed = 10;
    QString text = QStringLiteral("%1 files could not be read. They stay in the list as Unknown and are not "
                                  "converted.\n")
                       .arg(problems.size());
    QString details;
    for (std::size_t i = 0; i < problems.size(); ++i) {
        const QString line = problems[i].Path + QStringLiteral(": ") + problems[i].Message + u'\n';
        details += line;
        if (i < Listed)
            text += u'\n' + line.trimmed();
    }
    if (problems.size() > Listed)
        text += QStringLiteral("\n... and %1 more (Show Details).").arg(problems.size() - Listed);
    Tools().ShowDetailedMessage(this, text, details, MessageTitle(), icon);
}

void CZephDlg::OnLoaderDone(bool failed)
{
    if (!loading_)
        return;
    if (failed)
        Tools().ShowMessage(this, QStringLiteral("An Error Occurred While Loading Files!"), MessageTitle(),
                            MessageButtons::Ok, MessageIcon::Error);
    loadingDialog_->EndLoading();
    ShowTotals();
    panes_[1]->setText(QStringLiteral(" No file selected"));
    panes_[1]->setToolTip(QStringLiteral("No file selected"));
    if (list_->SortKeys().empty())
        list_->SortKeys().push_back({NameColumn, 1});
    list_->SortRows(0, list_->CountRows(RowAny) - 1, true);
    OnResorted();
    Busy->Clear();
    loading_ = false;
    statusTimer_.start(100);
    setWindowTitle(QStringLiteral("Orlenza"));
    list_->setUpdatesEnabled(true);
    ShowLoadProblems();
    emit LoadFinished(FileCount);
    if (!pendingPaths_.isEmpty() && !Closing)
        StartLoader(std::exchange(pendingPaths_, {}));
}

void CZephDlg::OnLoadingCancelled()
{
    ListBusy = 1;
    Busy->Clear();
}

void CZephDlg::OnResorted()
{
    const std::vector<ColumnSortInfo>& keys = list_->SortKeys();
    for (int column = 0; column < list_->ColumnCount(); ++column) {
        int image = 0;
        if (!keys.empty() && keys.front().Column == column)
            image = keys.front().Ascending ? 1 : 2;
        list_->SetHeaderSortImage(column, image);
    }
}

bool CZephDlg::event(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case WM_LOADER_READING:
        OnLoaderReading(static_cast<LoaderReadingEvent*>(event)->Path);
        return true;
    case WM_ADD_FILE_ENTRY: {
        // A load that was let go still adds the files it had read: they were chosen.
        OnAddFileEntry(static_cast<LoaderEntryEvent*>(event)->File);
        return true;
    }
    case WM_LOADER_DONE: {
        const auto* done = static_cast<LoaderDoneEvent*>(event);
        if (done->Load == loads_) // the end of a load that was let go was handled then
            OnLoaderDone(done->Failed);
        return true;
    }
    case WM_REPORT_RESORTED:
        OnResorted();
        return true;
    case WM_REPORT_CELL_CHANGED: {
        const auto* changed = static_cast<ReportCellChangedEvent*>(event);
        OnCellChanged(changed->Row, changed->Column);
        return true;
    }
    default:
        return CResizeDlg::event(event);
    }
}

void CZephDlg::SaveLayout()
{
    ColumnLayout layout;
    layout.StoredColumns = FileColumnCount;
    for (int column = 0; column < FileColumnCount; ++column) {
        layout.Shown[column] = list_->IsColumnShown(column);
        const std::optional<ColumnState> state = list_->GetColumnState(column);
        layout.Widths[column] = layout.Shown[column] ? list_->header()->sectionSize(column)
                                                     : (state ? state->SavedWidth : 0);
    }
    WriteProfileBinary(FileListSection, ColumnEntry, WriteColumnLayout(layout));
    WriteProfileBinary(FileListSection, SortExEntry, WriteSortKeys(list_->SortKeys()));
}

void CZephDlg::closeEvent(QCloseEvent* event)
{
    // Closing is refused while files are being added, and runs once.
    if (Closing || loading_) {
        event->ignore();
        return;
    }
    Busy->Set();
    Closing = true;
    store_.SaveSettings();
    Placement.Save(this, PlacementEntry, QStringLiteral("Position"));
    SaveLayout();
    event->accept();
    done(1);
}

void CZephDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept(); // neither closes the window
        return;
    default:
        CResizeDlg::keyPressEvent(event);
    }
}

void CZephDlg::resizeEvent(QResizeEvent* event)
{
    CResizeDlg::resizeEvent(event);
    HideSizeGrip(); // the status bar's grip serves the window
    LayoutBars();
}

void CZephDlg::moveEvent(QMoveEvent* event)
{
    CResizeDlg::moveEvent(event);
    if (!movedOnce_) {
        movedOnce_ = true;
        layoutTimer_.start(1000);
    }
}

void CZephDlg::paintEvent(QPaintEvent* event)
{
    if (!paintedOnce_) {
        paintedOnce_ = true;
        LayoutBars();
    }
    CResizeDlg::paintEvent(event);
}
