#pragma once

#include "ResizeDlg.h"
#include "SettingsStore.h"
#include "SharedFlag.h"
#include "WorkerThread.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class CProcessing;
class CReportCtrl;
class EngineContext;
class LoaderLink;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;
struct AudioFileInfo;
struct LoadedFile;

// The program's main window: the toolbar across the top, the file list, and a status
// bar with the totals, the selection and the output format. It owns the list's rows and
// their records, the settings, the engine context and the file loader.
//
// Adding files runs on a loader thread that probes each file and hands it to this window
// as an event; the window makes the row. Busy is set while the loader adds files and
// while the list is being changed by a command; the loader adds files only while it is
// set, so such a command ends a load after the current file. Neither thread ever waits
// for the other without processing events.
class CZephDlg : public CResizeDlg {
    Q_OBJECT
public:
    // The commands, by the ids their accelerators, menus and toolbar buttons send.
    enum Command {
        AddFiles = 32861, FormatMenu = 32893, FormatMp3 = 32895, FormatWav = 32897,
        FormatFlac = 32899, FormatOpus = 32900, FormatVorbis = 32901,
        ConvertAll = 32874, ConvertSelected = 32873, Options = 32875, About = 32889,
        Open = 32780, Properties = 32855, RemoveSelected = 32788, Rename = 32853, SelectAll = 32823,
    };

    explicit CZephDlg(QWidget* parent = nullptr);
    ~CZephDlg() override;

    void RefreshTotals();
    void RefreshSelectionStatus();
    void RefreshFormatSummary();
    void UpdateFormatButton();
    void LayoutBars();
    bool LoadSettings();

    // Adds files (folders stand for the audio files below them) as the Add files
    // command does after its file dialog.
    void LoadPaths(const QStringList& paths);
    bool Loading() const;

    // Ends the program's work for a signal or a session ending: a load stops after its
    // current file, a batch is cancelled without a question, then the window closes as
    // its close box would close it.
    void Shutdown();

    CReportCtrl& List() const { return *list_; }
    // The folder below the folder it was added with of a row's file (LoadedFile::Below).
    QString BelowFolder(int row) const;
    SettingsStore& Store() { return store_; }
    QStatusBar& StatusBar() const { return *statusBar_; }
    QString PaneText(int pane) const;
    QAction* CommandAction(Command command) const;
    const std::shared_ptr<EngineContext>& Context() const { return context_; }

    // Shared with the loader and read by the commands.
    const std::shared_ptr<SharedFlag> Busy = std::make_shared<SharedFlag>();
    int FileCount = 0;
    double TotalMB = 0;
    double TotalSeconds = 0;
    int CurrentItem = -1;
    bool Closing = false;

signals:
    // A load has ended; the list holds fileCount entries.
    void LoadFinished(int fileCount);

protected:
    bool OnInitDialog() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildBars();
    void BuildColumns();
    void BuildCommands();
    void OnAddFilesCommand();
    void StartLoader(const QStringList& paths);
    void StopLoader();
    void OnLoaderReading(const QString& path);
    void OnAddFileEntry(const LoadedFile& file);
    void ShowLoadProblems();
    void OnLoaderDone(bool failed);
    void OnLoadingCancelled();
    void OnResorted();
    void ShowTotals();
    void SaveLayout();
    int IconFor(const QString& folder, const QString& name, const QString& extension);
    void SetFormat(std::int16_t format);
    void DeleteEntry(int row);

    // Commands (ZephCommands.cpp).
    void ConvertFiles(bool selectedOnly);
    void OnOpen();
    void OnProperties();
    void OnRemoveSelected();
    void OnRename();
    void OnSelectAll();
    void OnOptions();
    void OnAbout();
    void OnCellChanged(int row, int column);
    void OnRightClick(int row, const QPoint& globalPos);
    void OnDoubleClick();

    SettingsStore store_;
    std::shared_ptr<EngineContext> context_;
    CReportCtrl* list_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QToolButton* formatButton_ = nullptr;
    QMenu* formatMenu_ = nullptr;
    QMenu* rowMenu_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* panes_[3] = {};
    CProcessing* loadingDialog_ = nullptr;
    QHash<int, QAction*> actions_;
    QHash<int, QIcon> formatIcons_; // the format button's image by OutputFormat
    QHash<QString, int> iconCache_; // row image index by upper-case extension
    // LoadedFile::Below of the rows that have one, by their record, which sorting keeps.
    QHash<const AudioFileInfo*, QString> belowFolders_;

    WorkerThread loaderThread_;
    std::shared_ptr<LoaderLink> loader_;
    std::uint64_t loads_ = 0; // loads started, numbering each
    bool loading_ = false;
    QStringList pendingPaths_; // handed over while a load ran; added after it
    struct LoadProblem {
        QString Path;
        QString Message; // the probe's
        bool Mp3;
    };
    std::vector<LoadProblem> loadProblems_; // files the load could not read, told at its end
    QTimer layoutTimer_;  // once, a second after the window first moves
    QTimer statusTimer_;  // once, shortly after a load ends
    bool movedOnce_ = false;
    bool paintedOnce_ = false;
};

// The main window of the process, or null.
extern QPointer<CZephDlg> MainDialog;
