/*
 * Frames messages as the header lays them out and moves them over a socket. SendWorkerMessage
 * builds the whole frame in one string and loops on send until every byte is out. The reader
 * appends raw reads to a buffer, and Next cuts whole messages from it starting at at_. A message
 * that has only partly arrived stays in place until a later Fill completes it.
 */
#include "WorkerMessages.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Low byte first: 300 gives the bytes 44, 1, 0, 0.
void PutLength(std::string& out, std::size_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool GetLength(const std::string& in, std::size_t& at, std::size_t& value)
{
    // Subtracting first keeps the test from wrapping, since at never passes the buffer's end.
    if (in.size() - at < 4)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::size_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])} << (8 * i);
    at += 4;
    return true;
}

} // namespace

bool SendWorkerMessage(int fd, const WorkerMessage& message)
{
    std::string bytes(1, static_cast<char>(message.Kind));
    PutLength(bytes, message.Fields.size());
    for (const std::string& field : message.Fields) {
        PutLength(bytes, field.size());
        bytes += field;
    }
    // A short send only moves done forward; EINTR and a zero return both try again.
    for (std::size_t done = 0; done < bytes.size();) {
        // A worker that has gone gives an error here, not SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

bool WorkerMessageReader::Fill()
{
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, block, sizeof block);
        if (n > 0) {
            buffer_.append(block, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || errno != EINTR)
            return false;
    }
}

std::optional<WorkerMessage> WorkerMessageReader::Next()
{
    // Works on a copy of the position, so a message still arriving leaves at_ where it was, and
    // the same bytes are parsed again after the next Fill.
    std::size_t at = at_;
    if (buffer_.size() - at < 1)
        return std::nullopt;
    WorkerMessage message;
    message.Kind = static_cast<WorkerMessageKind>(buffer_[at++]);
    std::size_t count = 0;
    if (!GetLength(buffer_, at, count))
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        if (!GetLength(buffer_, at, length) || buffer_.size() - at < length)
            return std::nullopt;
        message.Fields.push_back(buffer_.substr(at, length));
        at += length;
    }
    at_ = at;
    // Keep the buffer from growing with every message read.
    if (at_ > 65536 || at_ == buffer_.size()) {
        buffer_.erase(0, at_);
        at_ = 0;
    }
    return message;
}
