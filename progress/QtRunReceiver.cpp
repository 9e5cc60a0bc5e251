/*
 * Turns each engine report into a heap event posted to the window. Every payload is converted to
 * QString before posting, so the event holds its own copy. Post marks the hand-over for
 * ThreadSanitizer before queueing, and Qt's queue takes the event from there.
 */
#include "QtRunReceiver.h"

#include "ProgressEvents.h"

#include <QCoreApplication>

namespace {

void Post(QObject* window, QEvent* event)
{
    // The release must come before postEvent, so the GUI thread's matching acquire sees everything
    // written before the post.
    MarkPostedFromEngine();
    QCoreApplication::postEvent(window, event);
}

} // namespace

void QtRunReceiver::OnLog(LogLevel level, const std::string& line)
{
    Post(window_, new LogEvent(QString::fromStdString(line), level));
}

void QtRunReceiver::OnProgress(float filePercent, float batchPercent, bool)
{
    // The wait flag is dropped, so a progress report is queued like any other.
    Post(window_, new ProgressEvent(filePercent, batchPercent));
}

void QtRunReceiver::OnFinished()
{
    Post(window_, new QEvent(static_cast<QEvent::Type>(WM_CONV_FINISHED)));
}

void QtRunReceiver::OnBatchEnded(BatchEnd end)
{
    Post(window_, new ValueEvent(WM_CONV_BATCH_ENDED, static_cast<int>(end)));
}

void QtRunReceiver::OnTitle(const std::string& title)
{
    Post(window_, new TextEvent(WM_CONV_TITLE, QString::fromStdString(title)));
}

void QtRunReceiver::OnSourceAndDestination(const std::string& source, const std::string& destination)
{
    Post(window_, new PathsEvent(QString::fromStdString(source), QString::fromStdString(destination)));
}

void QtRunReceiver::OnLogTimer(std::uint32_t period)
{
    Post(window_, new ValueEvent(WM_CONV_LOG_TIMER, static_cast<int>(period)));
}

void QtRunReceiver::OnErrorBox(const std::string& text)
{
    Post(window_, new TextEvent(WM_CONV_ERROR_BOX, QString::fromStdString(text)));
}
