#pragma once

#include <atomic>

// A flag one thread sets or clears and others poll. Stores publish with release and
// loads read with acquire, so whatever a thread wrote before changing a flag is visible
// to the thread that sees the change. Copying takes the current value, which keeps the
// records holding flags plain copyable values.
class SharedFlag {
public:
    SharedFlag(bool value = false) : value_(value) {}
    SharedFlag(const SharedFlag& other) : value_(other.IsSet()) {}
    SharedFlag& operator=(const SharedFlag& other)
    {
        Store(other.IsSet());
        return *this;
    }

    void Set() { Store(true); }
    void Clear() { Store(false); }
    void Store(bool value) { value_.store(value, std::memory_order_release); }
    bool IsSet() const { return value_.load(std::memory_order_acquire); }
    explicit operator bool() const { return IsSet(); }

private:
    std::atomic<bool> value_;
};
