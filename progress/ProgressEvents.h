#pragma once

#include "EventNumbers.h"
#include "LogLines.h"

#include <QEvent>
#include <QString>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// The engine's reports as events posted to the progress window (numbers in
// EventNumbers.h): progress, log line and finished keep the numbers the engine's messages
// always had; the others carry what the batch thread would have set on the window
// directly, which only the GUI thread may do in Qt. Each event owns its payload, and Qt
// frees an event once it is handled or when its receiver is destroyed first.

// The distribution's Qt is not built for ThreadSanitizer, so the lock inside its event
// queue is invisible to it. Posting from an engine thread and receiving on the GUI thread
// say so explicitly, through one object standing for that queue; in other builds these
// do nothing.
#if defined(__SANITIZE_THREAD__)
inline char EngineEventQueue = 0;
#endif

inline void MarkPostedFromEngine()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&EngineEventQueue);
#endif
}

inline void MarkReceivedFromEngine()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&EngineEventQueue);
#endif
}

class ProgressEvent : public QEvent {
public:
    ProgressEvent(float file, float batch)
        : QEvent(static_cast<Type>(WM_CONV_PROGRESS)), FilePercent(file), BatchPercent(batch)
    {
    }
    const float FilePercent;
    const float BatchPercent;
};

class LogEvent : public QEvent {
public:
    LogEvent(QString line, LogLevel level)
        : QEvent(static_cast<Type>(WM_CONV_LOG)), Line(std::move(line)), Level(level)
    {
    }
    const QString Line;
    const LogLevel Level;
};

// A text for the window: its title (WM_CONV_TITLE) or an error box (WM_CONV_ERROR_BOX).
class TextEvent : public QEvent {
public:
    TextEvent(int type, QString text) : QEvent(static_cast<Type>(type)), Text(std::move(text)) {}
    const QString Text;
};

class PathsEvent : public QEvent {
public:
    PathsEvent(QString source, QString destination)
        : QEvent(static_cast<Type>(WM_CONV_PATHS)), Source(std::move(source)),
          Destination(std::move(destination))
    {
    }
    const QString Source;
    const QString Destination;
};

// A number for the window: the log timer's period (WM_CONV_LOG_TIMER) or how the batch
// ended (WM_CONV_BATCH_ENDED).
class ValueEvent : public QEvent {
public:
    ValueEvent(int type, int value) : QEvent(static_cast<Type>(type)), Value(value) {}
    const int Value;
};
