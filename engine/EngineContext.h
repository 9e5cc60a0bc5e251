#pragma once

#include "RingBuffer.h"

#include <memory>
#include <string>

struct mpg123_handle_struct;
typedef struct mpg123_handle_struct mpg123_handle;

// What the engine needs for as long as conversions may run: the libmpg123 library and
// its two handles, the libsox library, and the two sample rings. Whoever runs the
// engine (the main window, orlenza-convert, tests) creates one and keeps it until its
// batches have ended.
class EngineContext {
public:
    EngineContext();
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // Decoding only one MP3 at a time: the batch thread owns this handle during a batch.
    mpg123_handle* DecodeHandle() const { return decodeHandle_; }
    // Probing uses its own handle, so files can be probed while a batch decodes.
    mpg123_handle* ProbeHandle() const { return probeHandle_; }

    // The rings for the next file, emptied. When a thread of an earlier file was given up
    // and still holds the current pair, a fresh pair is made instead, so a late thread
    // never shares a ring with a new file.
    std::shared_ptr<SampleRings> RingsForNextFile();

private:
    mpg123_handle* decodeHandle_ = nullptr;
    mpg123_handle* probeHandle_ = nullptr;
    std::shared_ptr<SampleRings> rings_;
};

// libsox is initialised once per process (a second sox_init without sox_quit aborts)
// and shut down at exit; its messages go to our handler instead of stderr.
void EnsureSoxInitialised();
