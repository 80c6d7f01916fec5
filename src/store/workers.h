// The store's own threads: a small pool on which the read-ahead opens and reads files while
// the loop works on others.  Each thread begins with every signal blocked, so that the run's
// signals reach the main thread, which finishes its file and stops.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace usrdef::store {

class Workers {
public:
    // Starts a thread that runs work; false when no thread can be had, so that the caller does
    // the work itself.
    bool start(std::function<void()> work);
    std::size_t size() const { return threads_.size(); }
    bool empty() const { return threads_.empty(); }
    // Waits for every thread's work to end (the work must have been told to); dropping the
    // pool does too.
    void join() { threads_.clear(); }

private:
    std::vector<std::jthread> threads_;
};

}  // namespace usrdef::store
