#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A thread that can be waited for with a time limit. There is no forced termination:
// the bodies stop cooperatively, and a thread still alive after its wait is detached
// (it must then own, through shared pointers, everything it still touches).
//
// Start, WaitFor, Alive and Reset may be called from different threads (one thread
// starts the encoder, others wait for it); the object serialises them. The object may
// also be destroyed on the thread it stands for, which is then detached: the batch
// thread may hold the last reference to the run object that owns its WorkerThread.
class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread();

    // Starts body on a new thread, giving up any earlier thread of this object first.
    // Throws std::system_error when no thread can be created.
    void Start(std::function<void()> body);

    // Waits at most milliseconds for the thread to end. True when it has ended (or none
    // was started); the thread is then joined.
    bool WaitFor(std::uint32_t milliseconds);

    // True while a started thread has not ended.
    bool Alive() const;
    // True when a thread was started and not yet reset.
    bool Started() const;

    // Forgets the thread: joins it when it has ended, detaches it otherwise.
    void Reset();

    // Waits until no thread started by any WorkerThread is still running, detached ones
    // included; false when some still run after milliseconds. Process-wide shutdown
    // uses it before tearing down libraries a given-up thread may still be inside.
    static bool WaitForAll(std::uint32_t milliseconds);

private:
    struct Done {
        std::mutex Mutex;
        std::condition_variable Ended;
        bool Finished = false;
    };

    void ResetLocked();

    mutable std::mutex mutex_;
    std::thread thread_;
    std::shared_ptr<Done> done_;
};
