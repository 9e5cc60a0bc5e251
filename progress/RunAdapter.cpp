/*
 * Defines the receiver's hooks by posting each report to window_ with QCoreApplication::postEvent.
 * Every engine string is converted from UTF-8 through Text. Each hook builds its event with new
 * and hands it to Qt's queue.
 */
#include "RunAdapter.h"

#include "ProgressEvents.h"

#include <QCoreApplication>

namespace {

// Engine texts are the UTF-8 bytes of paths and lines.
QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

void QtRunReceiver::OnLog(LogLevel level, const std::string& line)
{
    QCoreApplication::postEvent(window_, new LogEvent(Text(line), level));
}

void QtRunReceiver::OnProgress(float filePercent, float batchPercent, bool)
{
    // The wait flag is not used: the report is queued and the call returns.
    QCoreApplication::postEvent(window_, new ProgressEvent(filePercent, batchPercent));
}

void QtRunReceiver::OnFinished()
{
    QCoreApplication::postEvent(window_, new QEvent(static_cast<QEvent::Type>(WM_CONV_FINISHED)));
}

void QtRunReceiver::OnBatchEnded(BatchEnd end)
{
    // The end travels as its underlying number inside a ValueEvent.
    QCoreApplication::postEvent(window_, new ValueEvent(WM_CONV_BATCH_ENDED, static_cast<int>(end)));
}

void QtRunReceiver::OnTitle(const std::string& title)
{
    QCoreApplication::postEvent(window_, new TextEvent(WM_CONV_TITLE, Text(title)));
}

void QtRunReceiver::OnSourceAndDestination(const std::string& source, const std::string& destination)
{
    // Both paths go in one event, so they arrive together.
    QCoreApplication::postEvent(window_, new PathsEvent(Text(source), Text(destination)));
}

void QtRunReceiver::OnLogTimer(std::uint32_t period)
{
    QCoreApplication::postEvent(window_, new ValueEvent(WM_CONV_LOG_TIMER, static_cast<int>(period)));
}

void QtRunReceiver::OnErrorBox(const std::string& text)
{
    QCoreApplication::postEvent(window_, new TextEvent(WM_CONV_ERROR_BOX, Text(text)));
}
