#pragma once

#include "RingBuffer.h"

#include <atomic>
#include <memory>
#include <string>

struct mpg123_handle_struct;
typedef struct mpg123_handle_struct mpg123_handle;

// What the engine needs for as long as conversions may run: the libmpg123 library and
// its two handles, the libsox library, and the two sample rings. Whoever runs the engine
// (the main window, orlenza-convert, tests) makes one at start-up. Batches take it as a
// std::shared_ptr and share it with their threads, so its owner may let go of it at any
// time: a batch thread that outlives a window's bounded wait keeps it alive until it ends.
class EngineContext {
public:
    // Throws std::runtime_error saying what cannot be started.
    EngineContext();
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // Decoding only one MP3 at a time: the batch thread that holds the claim uses it.
    mpg123_handle* DecodeHandle() const { return decodeHandle_; }
    // Probing uses its own handle, so files can be probed while a batch decodes.
    mpg123_handle* ProbeHandle() const { return probeHandle_; }

    // The rings for the next file, emptied; for the batch thread that holds the claim.
    // When a thread of an earlier file was given up and still holds the current pair, a
    // fresh pair is made instead, so a late thread never shares a ring with a new file.
    std::shared_ptr<SampleRings> RingsForNextFile();

    // The decode handle and the rings serve one batch thread at a time, which claims them
    // for its whole life (StartBatch does). False when another batch thread holds them.
    bool ClaimForBatch();
    void ReleaseFromBatch();

private:
    mpg123_handle* decodeHandle_ = nullptr;
    mpg123_handle* probeHandle_ = nullptr;
    std::shared_ptr<SampleRings> rings_;
    std::atomic<bool> claimed_{false};
};

// libsox is initialised once per process (a second sox_init without sox_quit aborts)
// and shut down at exit; its messages go to our handler instead of stderr.
void EnsureSoxInitialised();
