#pragma once

#include "PlatformTools.h"

#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// The desktop's dialogs answered by a test: every request is recorded, and the answers
// come from queues the test fills beforehand. An empty queue gives the answer a user
// closing the dialog would give (No, nothing chosen). Installed for its lifetime.
class ScriptedTools final : public PlatformTools {
public:
    struct Message {
        QString Text;
        QString Title;
        MessageButtons Buttons;
        MessageIcon Icon;
        QString Details; // the account the user can unfold
    };
    struct Picker {
        QString Title;
        QStringList Filters;
        QString DefaultSuffix; // file picker
        QString InitialFolder; // folder picker
    };

    ScriptedTools() : previous_(SetTools(this)) {}
    ~ScriptedTools() override { SetTools(previous_); }
    ScriptedTools(const ScriptedTools&) = delete;
    ScriptedTools& operator=(const ScriptedTools&) = delete;

    std::deque<MessageAnswer> Answers;
    std::deque<QStringList> FileChoices;
    std::deque<std::optional<QUrl>> FolderChoices;
    bool OpenSucceeds = true;
    // Called while a message is up, before it is answered: what a window looks like
    // behind its question.
    std::function<void(const Message&)> WhileShown;

    std::vector<Message> Messages;
    std::vector<Picker> FilePickers;
    std::vector<Picker> FolderPickers;
    std::vector<QUrl> Opened;
    int Beeps = 0;

    MessageAnswer ShowMessage(QWidget*, const QString& text, const QString& title,
                              MessageButtons buttons, MessageIcon icon) override
    {
        Messages.push_back({text, title, buttons, icon, {}});
        if (WhileShown)
            WhileShown(Messages.back());
        if (buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        return Take(Answers, MessageAnswer::No);
    }

    QStringList OpenFiles(QWidget*, const QString& title, const QStringList& filters,
                          const QString& defaultSuffix) override
    {
        FilePickers.push_back({title, filters, defaultSuffix, {}});
        return Take(FileChoices, QStringList());
    }

    void ShowDetailedMessage(QWidget*, const QString& text, const QString& details, const QString& title,
                             MessageIcon icon) override
    {
        Messages.push_back({text, title, MessageButtons::Ok, icon, details});
        if (WhileShown)
            WhileShown(Messages.back());
    }

    std::optional<QUrl> PickFolder(QWidget*, const QString& title, const QString& initialFolder) override
    {
        FolderPickers.push_back({title, {}, {}, initialFolder});
        return Take(FolderChoices, std::optional<QUrl>());
    }

    bool OpenUrl(const QUrl& url) override
    {
        Opened.push_back(url);
        return OpenSucceeds;
    }

    void Beep() override { ++Beeps; }

private:
    template <typename T>
    static T Take(std::deque<T>& queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }

    PlatformTools* previous_;
};
