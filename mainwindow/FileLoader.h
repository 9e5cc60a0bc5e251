#pragma once

#include "AudioFileInfo.h"
#include "EventNumbers.h"
#include "SharedFlag.h"
#include "WorkerThread.h"

#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

class EngineContext;

// One found file as the loader read it: the list's row is made from this on the GUI
// thread.
struct LoadedFile {
    QString Folder;     // up to and including the last "/"
    // For a file found in a folder the user added: its folder below that one, ending
    // with "/" ("Live/1999/"); empty for a file right in it and for one added alone.
    QString Below;
    QString Name;
    QString Extension;  // upper case; the whole name when it has no "."
    std::optional<std::time_t> Modified;
    AudioFileInfo Info; // SizeMB and the probe's fields, Track and Year of the tags
    QString Message;    // what the probe reported, shown when the row is added
    QString Title;      // the tags' texts the list shows
    QString Artist;
    QString Album;
    QString Genre;
};

// Events the loader posts to the main window (WM_LOADER_* and WM_ADD_FILE_ENTRY of
// EventNumbers.h).
class LoaderReadingEvent : public QEvent {
public:
    explicit LoaderReadingEvent(QString path)
        : QEvent(static_cast<Type>(WM_LOADER_READING)), Path(std::move(path)) {}
    const QString Path;
};

class LoaderEntryEvent : public QEvent {
public:
    explicit LoaderEntryEvent(LoadedFile file) : QEvent(static_cast<Type>(WM_ADD_FILE_ENTRY)), File(std::move(file)) {}
    const LoadedFile File;
};

// The end carries the number of the load it belongs to: a load that was let go may still
// have it queued when the next one starts.
class LoaderDoneEvent : public QEvent {
public:
    LoaderDoneEvent(std::uint64_t load, bool failed)
        : QEvent(static_cast<Type>(WM_LOADER_DONE)), Load(load), Failed(failed) {}
    const std::uint64_t Load;
    const bool Failed; // something raised inside the loader
};

// What one loader shares with the window that started it. The window detaches it when
// it lets the loader go; from then on the loader posts nothing. The loader never waits
// for the window: what a probe reports is told when the load ends.
class LoaderLink {
public:
    LoaderLink(QObject* receiver, std::shared_ptr<SharedFlag> busy, std::uint64_t load)
        : Load(load), receiver_(receiver), busy_(std::move(busy)) {}

    const std::uint64_t Load; // the window's number for this load

    // The window's Busy flag: the loader adds files only while it is set.
    bool Busy() const { return busy_->IsSet() && !Detached(); }
    bool Detached() const;
    void Detach();

    // Posts to the window unless detached (the event is deleted then).
    void Post(QEvent* event);

private:
    mutable std::mutex mutex_;
    QObject* receiver_;
    std::shared_ptr<SharedFlag> busy_;
};

// The loader thread's body: every path in turn (a folder stands for the files below it
// whose extension names a format Orlenza reads, sorted by name), probing each file with a
// handle of its own. The context keeps libmpg123 alive for as long as the loader may run.
void LoadFiles(const std::shared_ptr<LoaderLink>& link, const QStringList& paths,
               const std::shared_ptr<EngineContext>& context);

// The part of fileFolder (ending with "/") below addedFolder, ending with "/"; empty when
// the file lies right in the added folder or outside it.
QString BelowFolder(const QString& addedFolder, const QString& fileFolder);

// Name patterns of every format Orlenza reads ("*.wav", "*.flac", "*.m4a" ...).
QStringList SourcePatterns();

// The files a path stands for: the path itself when it names anything but a folder, the
// files below a folder (recursively) that have the extension of a format Orlenza reads,
// nothing for a path that does not exist.
QStringList FilesOf(const QString& path);
