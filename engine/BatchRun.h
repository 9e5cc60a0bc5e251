#pragma once

#include "ConversionRun.h"
#include "EngineContext.h"

#include <cstdint>
#include <memory>
#include <string>

// The batch thread's body: converts the run's Tasks one after another until one fails or
// Running is cleared, writing the conversion log and the window's title and fields, and
// posts the finished notice after a successful batch. The context must outlive the call.
void RunBatch(const std::shared_ptr<ConversionRun>& run, EngineContext& context);

// Starts RunBatch on the run's BatchThread. The caller has filled Tasks, BatchTotal,
// BatchSeconds and Settings; this resets the counters and sets Running.
void StartBatch(const std::shared_ptr<ConversionRun>& run, EngineContext& context);

// The first of "name (2).ext", "name (3).ext", ... that names no existing file.
std::string MakeUniqueName(const std::string& path);
