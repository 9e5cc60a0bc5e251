#include "EngineContext.h"

#include "WorkerThread.h"

#include <cstdarg>
#include <cstdlib>
#include <mpg123.h>
#include <mutex>
#include <sox.h>
#include <stdexcept>

namespace {

// libsox reports chain problems (such as a low-pass above half the output rate) on
// stderr by default; a GUI program must not write there. Our code logs what matters.
void DropSoxMessage(unsigned, const char*, const char*, va_list) {}

} // namespace

void EnsureSoxInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sox_get_globals()->output_message_handler = DropSoxMessage;
        sox_get_globals()->verbosity = 0;
        if (sox_init() != SOX_SUCCESS)
            throw std::runtime_error("libsox cannot be initialised");
        std::atexit([] {
            // A worker given up after its bounded wait may still be inside a chain:
            // libsox stays up for it rather than being freed under it.
            if (WorkerThread::WaitForAll(2000))
                sox_quit();
        });
    });
}

EngineContext::EngineContext()
{
    // What may throw comes first, so a failure leaves nothing of libmpg123 behind.
    EnsureSoxInitialised();
    rings_ = std::make_shared<SampleRings>();
    mpg123_init();
    decodeHandle_ = mpg123_new(nullptr, nullptr);
    probeHandle_ = mpg123_new(nullptr, nullptr);
    if (!decodeHandle_ || !probeHandle_) {
        mpg123_delete(decodeHandle_);
        mpg123_delete(probeHandle_);
        mpg123_exit();
        throw std::runtime_error("libmpg123 handles cannot be created");
    }
    // Keep libmpg123 quiet on stderr; errors reach the log through mpg123_strerror.
    mpg123_param(decodeHandle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(probeHandle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
}

EngineContext::~EngineContext()
{
    mpg123_delete(decodeHandle_);
    mpg123_delete(probeHandle_);
    mpg123_exit();
}

std::shared_ptr<SampleRings> EngineContext::RingsForNextFile()
{
    if (rings_.use_count() > 1) {
        rings_ = std::make_shared<SampleRings>();
    } else {
        rings_->DecodedRing.Reset();
        rings_->ProcessedRing.Reset();
    }
    return rings_;
}

bool EngineContext::ClaimForBatch()
{
    bool free = false;
    return claimed_.compare_exchange_strong(free, true, std::memory_order_acquire);
}

void EngineContext::ReleaseFromBatch()
{
    claimed_.store(false, std::memory_order_release);
}
