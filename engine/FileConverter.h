#pragma once

#include "ConversionRun.h"
#include "FileJob.h"

#include <memory>
#include <string>

// Converts one file on three threads: starts the effects thread (which starts the
// encoder thread), decodes on the calling thread into the decoded ring, and returns when
// decoding has ended; the caller then waits for the run's EffectsThread and
// EncoderThread. Returns the decoder's result: 1 decoded (or stopped by a cleared
// Running), 0 failed.
int ConvertFile(const std::shared_ptr<FileJob>& job);

// Runs the reader of the task's source (DecoderOf) on the calling thread; 0 for a task
// without one.
int ReadSource(FileJob& job);

// The encoder thread's body: runs the writer for the task's output format.
void EncodeFile(FileJob& job);

// True when path can be opened for reading; otherwise posts "File Error: %s" naming the
// cause and the file. Never blocks on a FIFO.
bool CheckSourceReadable(ConversionRun& run, const std::string& path);
