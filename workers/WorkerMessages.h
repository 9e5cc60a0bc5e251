#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The messages between orlenza-convert and its file workers, over a socket pair. A
// message is a kind and a list of fields, any bytes each: a byte for the kind, a 32-bit
// field count, then each field as a 32-bit length and its bytes (little endian). What
// the fields of each kind hold, and how they are written and read, is WorkerSchema.h's.
enum class WorkerMessageKind : char {
    // To a worker.
    Settings = 'S', // the output settings
    File = 'F',     // a file's index and its task
    Cancel = 'C',   // stop the file being converted, as Ctrl-C would
    Pause = 'H',    // idle the writers until Resume, this file's and the next ones'
    Resume = 'G',
    // From a worker: Ready alone; the others each name the file's index first.
    Ready = 'Y',     // it has read the settings and started its engine: files may come
    Log = 'L',       // level, line
    Reason = 'W',    // why the error line just sent happened (the system's reason)
    Progress = 'P',  // the file's percentage, seconds of audio written
    Reserved = 'R',  // the output it created: the next file may choose its own name
    Done = 'D',      // how the file ended (BatchEnd), seconds of audio written
};

struct WorkerMessage {
    WorkerMessageKind Kind = WorkerMessageKind::Cancel;
    std::vector<std::string> Fields;
};

// Writes the whole message; false when the other side has gone.
bool SendWorkerMessage(int fd, const WorkerMessage& message);

// Collects a socket's bytes into messages.
class WorkerMessageReader {
public:
    explicit WorkerMessageReader(int fd) : fd_(fd) {}

    // Reads what has arrived (one read, which waits for something). False at the end or
    // on an error.
    bool Fill();
    // The next whole message read, if any.
    std::optional<WorkerMessage> Next();

private:
    int fd_;
    std::string buffer_;
    std::size_t at_ = 0;
};
