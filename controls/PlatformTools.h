#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QWidget;

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// What a window asks of the desktop that would run a modal loop or leave the program:
// message boxes, the file and folder pickers, opening a file, folder or address with
// its application, and the beep. Windows reach these only through Tools(), so tests
// can install their own answers and drive every window without a modal loop.
class PlatformTools {
public:
    virtual ~PlatformTools() = default;

    virtual MessageAnswer ShowMessage(QWidget* parent, const QString& text, const QString& title,
                                      MessageButtons buttons, MessageIcon icon) = 0;
    // A message with OK, and a longer account (a list of files, say) the user can unfold.
    virtual void ShowDetailedMessage(QWidget* parent, const QString& text, const QString& details,
                                     const QString& title, MessageIcon icon) = 0;

    // Multi-select open dialog. filters are name filters such as "Wav File (*.wav)", the
    // first one selected; an empty list means cancelled.
    virtual QStringList OpenFiles(QWidget* parent, const QString& title, const QStringList& filters,
                                  const QString& defaultSuffix) = 0;

    // Folder picker with initialFolder preselected; nothing when cancelled. The answer
    // may be a non-local address (a network place offered by the desktop's dialog).
    virtual std::optional<QUrl> PickFolder(QWidget* parent, const QString& title,
                                           const QString& initialFolder) = 0;

    // Opens a file, a folder or a web address with the desktop's application; false
    // when nothing could open it.
    virtual bool OpenUrl(const QUrl& url) = 0;

    virtual void Beep() = 0;
};

// The title of the program's own message boxes.
inline QString MessageTitle() { return QStringLiteral("Orlenza"); }

// The tools in effect: the desktop's own unless a test installed others.
PlatformTools& Tools();

// Installs tools (null restores the desktop's own); returns the previous ones, null
// for the desktop's. The caller keeps ownership.
PlatformTools* SetTools(PlatformTools* tools);
