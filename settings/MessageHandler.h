#pragma once

#include <functional>
#include <string>

// How a message is shown: plain (an OK button, no icon) or with the error icon.
enum class MessageKind { Plain, Error };

// Where the settings layer's messages go: the command-line converter prints them, the
// windows show a message box, tests record them. Without a handler they go to stderr.
using MessageHandler = std::function<void(const std::string& text, MessageKind kind)>;

// Installs handler (an empty one restores the stderr default); returns the previous one.
MessageHandler SetMessageHandler(MessageHandler handler);

void ShowMessage(const std::string& text, MessageKind kind);
