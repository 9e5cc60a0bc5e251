#pragma once

#include "ResizeDlg.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

class CLogList;
class DesktopBatch;
class EngineContext;
class QLabel;
class QProgressBar;
class QPushButton;
class ConversionRun;
class ForwardingRun;
class QtRunReceiver;
struct ConversionSettings;

// The modal window one batch runs under. The caller queues the batch into Run() (its
// Tasks, BatchTotal and BatchSeconds) and calls exec(); the batch starts as the window
// opens and reports through events posted to it (see ProgressEvents.h). The window
// never is the run object: the engine's threads hold the run, which forwards to the
// window only while the window exists.
//
// States (Running and Paused are the run's flags):
//   Opening  - initialising, not yet shown; Running 0.
//   Running  - the batch converts; "Pause" pauses, "Cancel" asks.
//   Paused   - the writers idle; "Resume" resumes, "Cancel" asks.
//   Asking   - the cancel question is up; Paused is set while it is.
//   Aborting - Yes was answered: Running cleared, buttons off, the window waits at most
//              1000 ms for each of the file's threads and the batch thread, then closes.
//   Finished - the batch went through to its last task (with KeepGoing, past failed ones,
//              which its last log line counts): "Open Dir" opens the output folder
//              (with outputs next to their sources, the folder the last one went to),
//              "Finish" closes.
//   Stopped  - the engine stopped the batch (a file failed): the buttons keep their
//              captions, the first opens the output folder, the second closes.
class CConvProg : public CResizeDlg {
    Q_OBJECT
public:
    enum class State { Opening, Running, Paused, Asking, Aborting, Finished, Stopped };

    // The controls, by the ids they are found under (their objectNames).
    enum ControlId {
        FileGroup = 1071, FileBar = 1073, FileDoneLabel = 1076, FilePercent = 1080, FileSpeedLabel = 1078,
        FileSpeed = 1082, FileElapsedLabel = 1085, FileElapsed = 1087, FileLeftLabel = 1090, FileLeft = 1088,
        BatchGroup = 1072, BatchBar = 1074, BatchDoneLabel = 1077, BatchPercent = 1081, BatchSpeedLabel = 1079,
        BatchSpeed = 1083, BatchElapsedLabel = 1084, BatchElapsed = 1086, BatchLeftLabel = 1089, BatchLeft = 1091,
        SourceLabel = 1094, SourcePath = 1092, DestinationLabel = 1095, DestinationPath = 1093,
        LogList = 1003, ClearButton = 1096, OutputFolderButton = 1075, CancelButton = IDCANCEL,
    };

    CConvProg(const ConversionSettings& settings, std::shared_ptr<EngineContext> context,
              QWidget* parent = nullptr);
    ~CConvProg() override;

    // Cancels without asking and closes, as Yes to the cancel question does; closes at
    // once when the batch has stopped.
    void Abort();

    // The batch: fill its Tasks, BatchTotal and BatchSeconds before exec().
    ConversionRun& Run();
    State CurrentState() const;

    // How long Cancel waits for each thread; the batch's own limit otherwise.
    static constexpr int CancelWaitMilliseconds = 1000;

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void ShowProgress(float filePercent, float batchPercent);
    void OnFinished();
    void OnBatchEnded();
    void OnOutputFolderButton();
    void OnCancel();
    void OnLogTimer();
    void OpenOutputFolder();
    void WaitForThreads();
    bool DeferPaint();
    void PaintNow();

    std::shared_ptr<EngineContext> context_;
    std::unique_ptr<QtRunReceiver> receiver_;
    std::shared_ptr<ForwardingRun> run_;
    std::unique_ptr<DesktopBatch> desktop_; // from the batch's start
    QTimer logTimer_;
    QTimer paintTimer_;      // the paint deferred while a batch runs
    QElapsedTimer painted_;  // since the last paint
    bool asking_ = false;
    bool aborting_ = false;
    bool finished_ = false;
    QString lastOutputFolder_; // of the last output the batch named, ending with "/"

    QProgressBar* fileBar_ = nullptr;
    QProgressBar* batchBar_ = nullptr;
    QLabel* filePercent_ = nullptr;
    QLabel* batchPercent_ = nullptr;
    QLabel* fileSpeed_ = nullptr;
    QLabel* batchSpeed_ = nullptr;
    QLabel* fileElapsed_ = nullptr;
    QLabel* fileLeft_ = nullptr;
    QLabel* batchElapsed_ = nullptr;
    QLabel* batchLeft_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* destination_ = nullptr;
    CLogList* log_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* outputFolder_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Progress messages handled while a batch was running, over the whole process.
extern unsigned ProgressMessageCount;

// The progress window of the batch now running, or null.
extern QPointer<CConvProg> ActiveConvProg;
