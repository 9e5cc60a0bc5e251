#include "ConvProg.h"

#include "BatchRun.h"
#include "ConversionRun.h"
#include "DesktopBatch.h"
#include "EngineContext.h"
#include "ForwardingRun.h"
#include "LogList.h"
#include "PlatformTools.h"
#include "ProgressClock.h"
#include "ProgressEvents.h"
#include "QtRunReceiver.h"
#include "Tick.h"
#include "WorkerBatch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <cmath>

unsigned ProgressMessageCount = 0;
QPointer<CConvProg> ActiveConvProg;

namespace {

// The shortest time between two paints while a batch runs.
constexpr qint64 PaintInterval = 40;

const QString PlacementEntry = QStringLiteral("{104A7F6F-FFA3-4293-B808-9578D46FEC55}");

// A path in a line too short for it keeps both ends and drops the middle; the whole
// path stays the label's text and its tool tip.
class PathStatic : public QLabel {
public:
    using QLabel::QLabel;

    void SetPath(const QString& path)
    {
        setText(path);
        setToolTip(path);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// A right-aligned figure in a box made for its usual texts. A longer one (a speed of a
// hundred times and more, a clock past 99 hours) runs on to the right into the room the
// control keeps for the longest it receives, rather than losing its first digits; beyond
// that it ends in an ellipsis.
class ValueStatic : public QLabel {
public:
    ValueStatic(const char* text, QWidget* parent) : QLabel(QString::fromLatin1(text), parent)
    {
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    // Keeps the present width as the box of the usual texts and widens the control to
    // the right for the longest. The dialog's anchors move it whole, never resize it.
    void MakeRoomFor(const QString& longest)
    {
        box_ = width();
        const int needed = TextWidth(font(), longest) + 2 * frameWidth();
        if (needed > width())
            resize(needed, height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        QRect line = area;
        line.setWidth(std::clamp(TextWidth(font(), shown), box_ - 2 * frameWidth(), area.width()));
        style()->drawItemText(&painter, line, Qt::AlignRight | Qt::AlignVCenter, palette(), isEnabled(), shown,
                              foregroundRole());
    }

private:
    int box_ = 0;
};

QLabel* Static(QWidget* parent, const char* text, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QString PercentText(float percent) { return QString::asprintf("%5.2f%%", static_cast<double>(percent)); }

QString Clock(float seconds) { return QString::fromStdString(FormatClock(seconds)); }

QString SpeedText(float speed) { return QString::asprintf(" %5.2fx", static_cast<double>(speed)); }

QString FolderText(const std::string& folder) { return QFile::decodeName(QByteArray::fromStdString(folder)); }

} // namespace

CConvProg::CConvProg(const ConversionSettings& settings, std::shared_ptr<EngineContext> context,
                     QWidget* parent)
    : CResizeDlg(367, 273, parent), context_(std::move(context)),
      receiver_(std::make_unique<QtRunReceiver>(this)),
      run_(std::make_shared<ForwardingRun>(settings, *receiver_))
{
    BuildControls();
    connect(&logTimer_, &QTimer::timeout, this, &CConvProg::OnLogTimer);
    paintTimer_.setSingleShot(true);
    paintTimer_.setTimerType(Qt::PreciseTimer);
    connect(&paintTimer_, &QTimer::timeout, this, &CConvProg::PaintNow);
}

CConvProg::~CConvProg()
{
    // A batch still running when the window goes is cancelled (even between a failed file
    // and the next, while Running is clear); reports still on their way go nowhere, and
    // queued ones are dropped with this object.
    run_->Cancel();
    run_->Detach();
    MarkReceivedFromEngine(); // Qt deletes the events still queued for this window
    if (ActiveConvProg == this)
        ActiveConvProg = nullptr;
}

ConversionRun& CConvProg::Run() { return *run_; }

void CConvProg::BuildControls()
{
    // The current file's row and the batch's row: the same controls 52 units apart.
    struct ProgressRow {
        const char* Title;
        int Group, Bar, BarX, Done, Percent, SpeedLabel, Speed, ElapsedLabel, Elapsed, EtaLabel, Eta;
        int Top; // of the group box
        QProgressBar*& BarControl;
        QLabel*& PercentControl;
        QLabel*& SpeedControl;
        QLabel*& ElapsedControl;
        QLabel*& EtaControl;
    };
    const ProgressRow rows[] = {
        {"Current Progress", FileGroup, FileBar, 14, FileDoneLabel, FilePercent, FileSpeedLabel, FileSpeed,
         FileElapsedLabel, FileElapsed, FileLeftLabel, FileLeft, 4, fileBar_, filePercent_, fileSpeed_, fileElapsed_,
         fileLeft_},
        {"Overall Progress", BatchGroup, BatchBar, 13, BatchDoneLabel, BatchPercent, BatchSpeedLabel, BatchSpeed,
         BatchElapsedLabel, BatchElapsed, BatchLeftLabel, BatchLeft, 56, batchBar_, batchPercent_, batchSpeed_,
         batchElapsed_, batchLeft_},
    };
    // The longest figures the statics receive: a speed of 9999.99 times, a clock of 999 hours.
    const QString longestPercent = QStringLiteral("100.00%");
    const QString longestSpeed = SpeedText(9999.99f);
    const QString longestClock = Clock(999 * 3600.0f + 3599.0f);
    const auto figure = [this](const char* text, int id, int x, int y, int width, const QString& longest) {
        auto* value = Place(new ValueStatic(text, this), id, x, y, width, 10);
        value->MakeRoomFor(longest);
        return value;
    };
    for (const ProgressRow& row : rows) {
        const int y = row.Top + 32; // the labels' line
        Place(new QGroupBox(QString::fromLatin1(row.Title), this), row.Group, 7, row.Top, 354, 48);
        row.BarControl = Place(new QProgressBar(this), row.Bar, row.BarX, row.Top + 16, 339, 10);
        row.BarControl->setTextVisible(false);
        Place(Static(this, "Done:"), row.Done, 24, y, 20, 10);
        row.PercentControl = figure("0.00%", row.Percent, 48, y, 30, longestPercent);
        Place(Static(this, "Speed:"), row.SpeedLabel, 106, y, 26, 10);
        row.SpeedControl = figure("0.00x", row.Speed, 134, y, 27, longestSpeed);
        Place(Static(this, "Elapsed:"), row.ElapsedLabel, 191, y, 28, 10);
        row.ElapsedControl = figure("00:00:00", row.Elapsed, 222, y + 1, 33, longestClock);
        Place(Static(this, "ETA:"), row.EtaLabel, 283, y, 17, 10);
        row.EtaControl = figure("00:00:00", row.Eta, 302, y + 1, 33, longestClock);
    }

    Place(Static(this, "Source:"), SourceLabel, 9, 110, 34, 10);
    source_ = Place(new PathStatic(this), SourcePath, 62, 110, 298, 10);
    Place(Static(this, "Destination:"), DestinationLabel, 9, 127, 43, 10);
    destination_ = Place(new PathStatic(this), DestinationPath, 62, 127, 298, 10);

    log_ = Place(new CLogList(this), LogList, 3, 144, 362, 105);
    clear_ = Place(new QPushButton(QStringLiteral("Clear"), this), ClearButton, 75, 255, 48, 13);
    outputFolder_ = Place(new QPushButton(QStringLiteral("Pause"), this), OutputFolderButton, 159, 255, 48, 13);
    cancel_ = Place(new QPushButton(QStringLiteral("Cancel"), this), CancelButton, 243, 255, 48, 13);

    // Enter presses no button here: it is swallowed like Escape (see keyPressEvent).
    for (QPushButton* button : {clear_, outputFolder_, cancel_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(clear_, &QPushButton::clicked, this, [this] { log_->Clear(); });
    connect(outputFolder_, &QPushButton::clicked, this, &CConvProg::OnOutputFolderButton);
    connect(cancel_, &QPushButton::clicked, this, &CConvProg::OnCancel);
}

bool CConvProg::OnInitDialog()
{
    CResizeDlg::OnInitDialog();
    setWindowIcon(QApplication::windowIcon());
    setWindowTitle(QString());

    ActiveConvProg = this;
    run_->Paused.Clear();
    run_->Running.Clear();
    for (QProgressBar* progress : {fileBar_, batchBar_}) {
        progress->setRange(0, 100);
        progress->setValue(0);
    }
    run_->FileSeconds = 0.0f;
    run_->OverallSeconds = 0.0f;
    run_->CurrentIndex = 0;
    run_->FileDone = 0;
    run_->OverallDone = 0;
    // No time is shown before the batch thread has taken its start ticks.
    run_->FileStartTick = 0;
    run_->BatchStartTick = 0;
    log_->Prepare();

    for (int id : {FileGroup, BatchGroup, FileBar, BatchBar, SourcePath, DestinationPath})
        AddAnchor(id, AnchorStretch, AnchorStretch, AnchorFixed, AnchorFixed);
    AddAnchor(FilePercent, AnchorCenter, AnchorCenter, AnchorFixed, AnchorFixed, ExcludeFromErase);
    for (int id : {FileDoneLabel, FileSpeedLabel, FileSpeed, FileElapsedLabel, FileElapsed, FileLeftLabel, FileLeft,
                   BatchDoneLabel, BatchPercent, BatchSpeedLabel, BatchSpeed, BatchElapsedLabel, BatchElapsed,
                   BatchLeftLabel, BatchLeft})
        AddAnchor(id, AnchorCenter, AnchorCenter, AnchorFixed, AnchorFixed);
    AddAnchor(LogList, AnchorStretch, AnchorStretch, AnchorStretch, AnchorStretch);
    for (int id : {ClearButton, OutputFolderButton, CancelButton})
        AddAnchor(id, AnchorCenter, AnchorCenter, AnchorMove, AnchorMove);

    // Nothing stored: the window stays where the desktop puts it.
    Placement.Restore(this, PlacementEntry, QStringLiteral("Position"));
    QCoreApplication::postEvent(this, new ProgressEvent(0.0f, 0.0f));

    desktop_ = std::make_unique<DesktopBatch>(FolderText(run_->Settings.DesDir), static_cast<int>(run_->Tasks.size()));
    // Sets Running; a refused start reports itself and ends in Stopped. Several files at
    // once run in worker processes, each started from this program's own file.
    FilesAtOnceBatch batch;
    batch.FilesAtOnce = run_->Settings.FilesAtOnce;
    batch.CancelGrace = CancelWaitMilliseconds / 2;
    StartBatchInWorkers(run_, context_, batch);
    return true;
}

void CConvProg::OnDestroy()
{
    CResizeDlg::OnDestroy();
    Placement.Save(this, PlacementEntry, QStringLiteral("Position")); // a failure is ignored
}

CConvProg::State CConvProg::CurrentState() const
{
    if (aborting_)
        return State::Aborting;
    if (finished_)
        return State::Finished;
    if (asking_)
        return State::Asking;
    if (run_->Running.IsSet())
        return run_->Paused.IsSet() ? State::Paused : State::Running;
    return run_->BatchThread.Started() ? State::Stopped : State::Opening;
}

bool CConvProg::event(QEvent* event)
{
    MarkReceivedFromEngine(); // before the event is read at all: it may come from the engine
    switch (static_cast<int>(event->type())) {
    case WM_CONV_PROGRESS: {
        const auto* progress = static_cast<ProgressEvent*>(event);
        ShowProgress(progress->FilePercent, progress->BatchPercent);
        return true;
    }
    case WM_CONV_LOG: {
        const auto* log = static_cast<LogEvent*>(event);
        // A running batch's rows reach the list with the next paint (which is held
        // back, below), all of them at once.
        log_->HoldRows(run_->Running.IsSet());
        log_->AddLogLine(log->Line, log->Level);
        if (desktop_)
            desktop_->Log(log->Line);
        return true;
    }
    case WM_CONV_FINISHED:
        OnFinished();
        return true;
    case WM_CONV_TITLE:
        setWindowTitle(static_cast<TextEvent*>(event)->Text);
        return true;
    case WM_CONV_PATHS: {
        const auto* paths = static_cast<PathsEvent*>(event);
        static_cast<PathStatic*>(source_)->SetPath(paths->Source);
        static_cast<PathStatic*>(destination_)->SetPath(paths->Destination);
        if (const qsizetype slash = paths->Destination.lastIndexOf(u'/'); slash >= 0)
            lastOutputFolder_ = paths->Destination.left(slash + 1);
        return true;
    }
    case WM_CONV_LOG_TIMER:
        logTimer_.start(static_cast<ValueEvent*>(event)->Value);
        return true;
    case WM_CONV_ERROR_BOX:
        Tools().ShowMessage(this, static_cast<TextEvent*>(event)->Text, MessageTitle(),
                            MessageButtons::Ok, MessageIcon::Error);
        return true;
    case QEvent::UpdateRequest:
        if (!DeferPaint())
            PaintNow();
        return true;
    case WM_CONV_BATCH_ENDED:
        if (desktop_)
            desktop_->Ended(static_cast<BatchEnd>(static_cast<ValueEvent*>(event)->Value));
        OnBatchEnded();
        return true;
    default:
        return CResizeDlg::event(event);
    }
}

// While a batch runs, its reports come faster than anyone reads them, and painting the
// log for each one would take the CPU its files need: the window paints what changed at
// most every PaintInterval ms, the latest state each time. The paint that a deferral
// holds back comes at the end of the interval, so the window at rest shows everything.
bool CConvProg::DeferPaint()
{
    if (!run_->Running.IsSet() || !painted_.isValid())
        return false;
    const qint64 since = painted_.elapsed();
    if (since >= PaintInterval)
        return false;
    if (!paintTimer_.isActive())
        paintTimer_.start(static_cast<int>(PaintInterval - since));
    return true;
}

void CConvProg::PaintNow()
{
    painted_.start();
    log_->Flush();
    QEvent request(QEvent::UpdateRequest);
    CResizeDlg::event(&request);
}

void CConvProg::ShowProgress(float p, float P)
{
    if (!run_->Running.IsSet())
        return;
    ++ProgressMessageCount;
    // Estimates overshoot; a percentage that is not a number shows as done rather than
    // reaching the bars as an undefined integer.
    if (!(p <= 100.0f))
        p = 100.0f;
    if (!(P <= 100.0f))
        P = 100.0f;
    filePercent_->setText(PercentText(p));
    batchPercent_->setText(PercentText(P));
    batchBar_->setValue(static_cast<int>(P));
    fileBar_->setValue(static_cast<int>(p));
    if (desktop_)
        desktop_->Progress(P);

    if (ProgressMessageCount % 10 != 0)
        return;
    const std::uint32_t fileStart = run_->FileStartTick;
    const std::uint32_t batchStart = run_->BatchStartTick;
    if (fileStart == 0 || batchStart == 0)
        return;
    const std::uint32_t now = GetTickCount();
    const float t = SecondsBetween(fileStart, now);
    const float T = SecondsBetween(batchStart, now);
    // Each row's clocks wait for its own first tenth of a second: gated on the file's
    // time, a batch of files shorter than that would never show its clocks move.
    if (t > 0.1f) {
        fileElapsed_->setText(Clock(t));
        if (const std::optional<float> left = TimeLeft(p, t))
            fileLeft_->setText(Clock(*left));
        fileSpeed_->setText(SpeedText(Speed(run_->FileSeconds, t)));
    }
    if (T > 0.1f) {
        batchElapsed_->setText(Clock(T));
        if (const std::optional<float> left = TimeLeft(P, T))
            batchLeft_->setText(Clock(*left));
        batchSpeed_->setText(SpeedText(Speed(run_->OverallSeconds, T)));
    }
}

void CConvProg::OnFinished()
{
    run_->Running.Clear();
    finished_ = true;
    filePercent_->setText(QStringLiteral("100.00%"));
    fileBar_->setValue(100);
    fileLeft_->setText(QStringLiteral("00:00:00"));
    batchPercent_->setText(QStringLiteral("100.00%"));
    batchBar_->setValue(100);
    batchLeft_->setText(QStringLiteral("00:00:00"));
    outputFolder_->setEnabled(true);
    outputFolder_->setText(QStringLiteral("Open Dir"));
    cancel_->setText(QStringLiteral("Finish"));
    setWindowTitle(QStringLiteral("Finished Converting"));
    const LogLine last = run_->FinishedLine();
    log_->HoldRows(false);
    log_->AddLogLine(QString::fromStdString(last.Text), last.Level);
}

void CConvProg::OnBatchEnded()
{
    // The batch thread has ended: after a failure Running is already clear and the
    // window stays as it is (Stopped); nothing more will be posted but lines of workers
    // that were given up.
    log_->HoldRows(false);
    logTimer_.stop();
}

void CConvProg::OnLogTimer()
{
    if (run_->Running.IsSet())
        log_->AutoSizeDescription();
    else
        logTimer_.stop();
}

void CConvProg::OnOutputFolderButton()
{
    if (!run_->Running.IsSet()) {
        OpenOutputFolder();
        return;
    }
    if (run_->Paused.IsSet()) {
        run_->Paused.Clear();
        outputFolder_->setText(QStringLiteral("Pause"));
    } else {
        run_->Paused.Set();
        outputFolder_->setText(QStringLiteral("Resume"));
    }
}

void CConvProg::OpenOutputFolder()
{
    // Outputs beside their sources are spread over the sources' folders: the last one's is
    // where the user looks for what came out. Every other placement writes below DesDir.
    const bool beside = run_->Settings.Placement == PlaceNextToSource && !lastOutputFolder_.isEmpty();
    Tools().OpenUrl(QUrl::fromLocalFile(beside ? lastOutputFolder_ : FolderText(run_->Settings.DesDir)));
}

void CConvProg::OnCancel()
{
    if (!run_->Running.IsSet()) {
        done(0);
        return;
    }
    // The writers idle while the user decides; a pause already in effect stays after No.
    const bool wasPaused = run_->Paused.IsSet();
    run_->Paused.Set();
    asking_ = true;
    const MessageAnswer answer =
        Tools().ShowMessage(this, QStringLiteral("Do You Want to Cancel?"), MessageTitle(),
                            MessageButtons::YesNo, MessageIcon::None);
    asking_ = false;
    if (answer != MessageAnswer::Yes) {
        run_->Paused.Store(wasPaused);
        return;
    }
    Abort();
}

void CConvProg::Abort()
{
    if (!run_->Running.IsSet()) {
        done(0);
        return;
    }
    aborting_ = true;
    run_->Cancel();
    outputFolder_->setEnabled(false);
    cancel_->setEnabled(false);
    setWindowTitle(QStringLiteral("Aborting, Please Wait..."));
    WaitForThreads();
    done(0);
}

void CConvProg::WaitForThreads()
{
    // Each wait keeps the event loop turning, so nothing the engine hands to this window
    // meanwhile can hold a thread up. A thread still busy after its wait is left to the
    // engine, which stops it at its next check of Running. A batch in worker processes
    // has only its batch thread here, which kills a worker that has not ended its file
    // within half the wait.
    for (WorkerThread* thread : {&run_->EffectsThread, &run_->EncoderThread, &run_->BatchThread}) {
        QElapsedTimer waited;
        waited.start();
        while (!thread->WaitFor(0) && waited.elapsed() < CancelWaitMilliseconds) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            thread->WaitFor(5);
        }
    }
}

void CConvProg::closeEvent(QCloseEvent* event)
{
    // The close box is the Cancel button: it asks while a batch runs, else closes.
    event->ignore();
    if (cancel_->isEnabled())
        OnCancel();
}

void CConvProg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept(); // neither closes the window nor presses a button
        return;
    default:
        CResizeDlg::keyPressEvent(event);
    }
}
