/*
 * Runs the loader thread and its helpers. LoadFiles walks each added path, and FilesOf expands a
 * folder into a sorted list of the files that match SourcePatterns. Read probes each file, and the
 * link posts a reading event and then an entry event for it. LoaderLink's mutex guards the
 * receiver pointer, so a Detach on the GUI thread and a Post from the loader never overlap. Busy
 * is checked before each path and before each file, so a cleared flag or a detach stops the walk
 * after the file being read. A done event with the load's number ends every run that returns or
 * throws.
 */
#include "FileLoader.h"

#include "EngineContext.h"
#include "MediaProbe.h"
#include "SourceFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

bool LoaderLink::Detached() const
{
    std::lock_guard lock(mutex_);
    return receiver_ == nullptr;
}

void LoaderLink::Detach()
{
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

// The lock is held while posting, so a Detach waits for any Post in progress to finish. Once
// Detach returns, this link hands nothing more to the receiver.
void LoaderLink::Post(QEvent* event)
{
    std::lock_guard lock(mutex_);
    if (receiver_)
        QCoreApplication::postEvent(receiver_, event);
    else
        delete event;
}

QStringList SourcePatterns()
{
    QStringList patterns;
    for (const std::string& extension : SourceExtensions())
        patterns.append(QStringLiteral("*.") + QString::fromStdString(extension));
    return patterns;
}

QStringList FilesOf(const QString& path)
{
    const QFileInfo info(path);
    // A dangling symlink fails exists() but still passes through as a single file, so the probe
    // can report it instead of it vanishing silently.
    if (!info.exists() && !info.isSymLink())
        return {};
    if (!info.isDir())
        return {path};
    QStringList files;
    // Files excludes directories from the results while Subdirectories still descends into them.
    // Hidden and System keep dot-files and special entries that match a pattern.
    QDirIterator it(path, SourcePatterns(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // Whole paths are sorted, so the order does not depend on the order the iterator walks the
    // disk.
    files.sort();
    return files;
}

QString BelowFolder(const QString& addedFolder, const QString& fileFolder)
{
    // Both folders are cleaned and end in "/", so "/m/Live" is not taken as a prefix of
    // "/m/Lively/". For example, added "/m/Live" and file folder "/m/Live/1999/" give root
    // "/m/Live/", and the result is "1999/".
    const auto withSlash = [](const QString& folder) {
        const QString clean = QDir::cleanPath(folder);
        return clean.endsWith(u'/') ? clean : clean + u'/';
    };
    const QString root = withSlash(addedFolder);
    const QString folder = withSlash(fileFolder);
    return folder.startsWith(root) ? folder.mid(root.size()) : QString();
}

namespace {

// Probes the file's tags along with its audio, and decodes the probe's byte names back with the
// local file name encoding. Modified stays empty when stat fails.
LoadedFile Read(const QString& path, mpg123_handle* probeHandle)
{
    const std::string bytes = QFile::encodeName(path).toStdString();
    const FileEntry entry = ProbeEntry(bytes, probeHandle, EntryTags::With);
    LoadedFile file;
    file.Folder = QFile::decodeName(QByteArray::fromStdString(entry.Folder));
    file.Name = QFile::decodeName(QByteArray::fromStdString(entry.Name));
    file.Extension = QString::fromStdString(entry.Extension);
    file.Info = entry.Info;
    file.Message = QString::fromStdString(entry.Message);
    file.Title = QString::fromStdString(entry.Tags.Title);
    file.Artist = QString::fromStdString(entry.Tags.Artist);
    file.Album = QString::fromStdString(entry.Tags.Album);
    file.Genre = QString::fromStdString(entry.Tags.Genre);
    struct stat st {};
    if (::stat(bytes.c_str(), &st) == 0)
        file.Modified = st.st_mtime;
    return file;
}

} // namespace

void LoadFiles(const std::shared_ptr<LoaderLink>& link, const QStringList& paths,
               const std::shared_ptr<EngineContext>&)
{
    try {
        // One probe handle serves every file of this run.
        const OwnProbeHandle probe;
        for (const QString& path : paths) {
            if (!link->Busy())
                break;
            const bool folder = QFileInfo(path).isDir();
            for (const QString& file : FilesOf(path)) {
                if (!link->Busy())
                    break;
                link->Post(new LoaderReadingEvent(file));
                LoadedFile loaded = Read(file, probe.Handle());
                // Only files reached through an added folder get a Below part; a file added alone
                // keeps it empty.
                if (folder)
                    loaded.Below = BelowFolder(path, loaded.Folder);
                link->Post(new LoaderEntryEvent(std::move(loaded)));
            }
        }
        link->Post(new LoaderDoneEvent(link->Load, false));
    } catch (...) {
        // Any exception ends the whole load; the done event is marked failed so the window can
        // tell.
        link->Post(new LoaderDoneEvent(link->Load, true));
    }
}
