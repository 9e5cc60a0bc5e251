#pragma once

#include "FileJob.h"

#include <memory>

// The effects thread's body: builds the SoX chain "input" -> [channels] -> [rate] ->
// lowpass 7000 -> highpass 100 -> "output" between the task's two rings, starts the
// file's encoder thread once the chain is built, and flows until the decoder's end has
// drained through or Running is cleared. Processing is set for the whole call.
// Returns 1 when the chain ran to its end, 0 when building or running it failed.
int RunEffects(const std::shared_ptr<FileJob>& job);
