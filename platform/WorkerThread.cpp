#include "WorkerThread.h"

#include <chrono>

WorkerThread::~WorkerThread()
{
    Reset();
}

void WorkerThread::Start(std::function<void()> body)
{
    std::lock_guard lock(mutex_);
    ResetLocked();
    auto done = std::make_shared<Done>();
    thread_ = std::thread([done, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            // Bodies catch their own failures; nothing may escape a thread.
        }
        std::lock_guard doneLock(done->Mutex);
        done->Finished = true;
        done->Ended.notify_all();
    });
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
        if (finished)
            thread_.join();
        else
            thread_.detach();
    }
    done_.reset();
}
