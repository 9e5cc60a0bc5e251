/*
 * Runs each body on a std::thread that signals its end through a shared Done record, so waits can
 * time out and an unfinished thread can be detached while still owning that record. The object's
 * mutex guards thread_ and done_, and Done's mutex guards Finished. A process-wide counter counts
 * bodies not yet ended, detached ones included, for WaitForAll.
 */
#include "WorkerThread.h"

#include "VectorState.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> LiveThreads{0};

} // namespace

WorkerThread::~WorkerThread()
{
    Reset();
}

void WorkerThread::Start(std::function<void()> body)
{
    std::lock_guard lock(mutex_);
    ResetLocked();
    auto done = std::make_shared<Done>();
    // Counted before the thread exists, so WaitForAll cannot miss a body that ends at once; undone
    // below if creation throws.
    LiveThreads.fetch_add(1, std::memory_order_relaxed);
    try {
        thread_ = std::thread([done, body = std::move(body)]() mutable {
            ClearUpperVectorState();
            try {
                body();
            } catch (...) {
                // Bodies catch their own failures; nothing may escape a thread.
            }
            body = nullptr; // let go of what the body shared before saying it ended
            {
                std::lock_guard doneLock(done->Mutex);
                done->Finished = true;
                done->Ended.notify_all();
            }
            // Release pairs with WaitForAll's acquire load, so the body's writes are visible once
            // the count reads zero.
            LiveThreads.fetch_sub(1, std::memory_order_release);
        });
    } catch (...) {
        LiveThreads.fetch_sub(1, std::memory_order_relaxed);
        throw;
    }
    done_ = std::move(done);
}

bool WorkerThread::WaitFor(std::uint32_t milliseconds)
{
    std::shared_ptr<Done> done;
    {
        std::lock_guard lock(mutex_);
        done = done_;
    }
    if (!done)
        return true;
    {
        std::unique_lock doneLock(done->Mutex);
        if (!done->Ended.wait_for(doneLock, std::chrono::milliseconds(milliseconds),
                                  [&] { return done->Finished; }))
            return false;
    }
    std::lock_guard lock(mutex_);
    // A Start or Reset may have replaced done_ while this waited unlocked; only the awaited
    // record's thread is joined.
    if (done_ == done && thread_.joinable())
        thread_.join();
    return true;
}

bool WorkerThread::Alive() const
{
    std::lock_guard lock(mutex_);
    if (!done_)
        return false;
    std::lock_guard doneLock(done_->Mutex);
    return !done_->Finished;
}

bool WorkerThread::Started() const
{
    std::lock_guard lock(mutex_);
    return done_ != nullptr;
}

void WorkerThread::Reset()
{
    std::lock_guard lock(mutex_);
    ResetLocked();
}

void WorkerThread::ResetLocked()
{
    if (thread_.joinable()) {
        bool finished;
        {
            std::lock_guard doneLock(done_->Mutex);
            finished = done_->Finished;
        }
        // An unfinished thread is detached, not joined, so Reset and the destructor never block,
        // even on that thread itself.
        if (finished)
            thread_.join();
        else
            thread_.detach();
    }
    done_.reset();
}

bool WorkerThread::WaitForAll(std::uint32_t milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (LiveThreads.load(std::memory_order_acquire) != 0) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
