#include "RunAdapter.h"

#include "ProgressEvents.h"

#include <QCoreApplication>

namespace {

// Engine texts are the UTF-8 bytes of paths and lines.
QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

QtRunAdapter::QtRunAdapter(const ConversionSettings& settings)
{
    Settings = settings;
}

void QtRunAdapter::Attach(QObject* receiver)
{
    std::lock_guard lock(mutex_);
    receiver_ = receiver;
}

void QtRunAdapter::Detach()
{
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

void QtRunAdapter::Post(QEvent* event)
{
    std::lock_guard lock(mutex_);
    if (receiver_)
        QCoreApplication::postEvent(receiver_, event);
    else
        delete event;
}

void QtRunAdapter::OnLog(LogLevel level, const std::string& line)
{
    Post(new LogEvent(Text(line), level));
}

void QtRunAdapter::OnProgress(float filePercent, float batchPercent, bool)
{
    Post(new ProgressEvent(filePercent, batchPercent));
}

void QtRunAdapter::OnFinished()
{
    Post(new QEvent(static_cast<QEvent::Type>(WM_CONV_FINISHED)));
}

void QtRunAdapter::OnTitle(const std::string& title)
{
    Post(new TextEvent(WM_CONV_TITLE, Text(title)));
}

void QtRunAdapter::OnSourceAndDestination(const std::string& source, const std::string& destination)
{
    Post(new PathsEvent(Text(source), Text(destination)));
}

void QtRunAdapter::OnLogTimer(std::uint32_t period)
{
    Post(new ValueEvent(WM_CONV_LOG_TIMER, static_cast<int>(period)));
}

void QtRunAdapter::OnErrorBox(const std::string& text)
{
    Post(new TextEvent(WM_CONV_ERROR_BOX, Text(text)));
}
