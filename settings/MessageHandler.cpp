#include "MessageHandler.h"

#include <cstdio>
#include <utility>

namespace {

// Set at start-up and used on the user-interface thread only.
MessageHandler& Handler()
{
    static MessageHandler handler;
    return handler;
}

} // namespace

MessageHandler SetMessageHandler(MessageHandler handler)
{
    return std::exchange(Handler(), std::move(handler));
}

void ShowMessage(const std::string& text, MessageKind kind)
{
    if (const MessageHandler& handler = Handler())
        handler(text, kind);
    else
        std::fprintf(stderr, "%s%s\n", kind == MessageKind::Error ? "error: " : "", text.c_str());
}
