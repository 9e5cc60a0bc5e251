#pragma once

// orlenza-convert converts several files at once in worker processes of its own: libsox
// and the engine context serve one batch per process, so files in parallel need
// processes, not threads.

// The argument that starts orlenza-convert as a file worker.
inline constexpr const char* FileWorkerArgument = "--file-worker";

// A file worker's body. Its stdin is a socket to the orlenza-convert that started it:
// the settings come first, then one file at a time, each converted as a batch of its
// own (WorkerSchema.h); the worker reports the file's lines, progress, the output it
// reserved and how it ended, and ends when the socket closes. Ctrl-C and a closed
// terminal are its parent's to handle (the parent sends Cancel); SIGTERM cancels the
// file being converted. A parent that goes away without a word fails the file, whose
// output is then removed: nobody would learn that it was cut short.
int RunFileWorker();
