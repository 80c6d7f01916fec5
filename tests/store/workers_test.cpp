// The store's pool of threads: each runs its work apart from the caller, none gets the run's
// signals, and joining waits for all of them.
#include "store/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace usrdef::store {
namespace {

TEST(WorkersTest, EachRunsOnAThreadOfItsOwnWithTheRunsSignalsBlocked) {
    constexpr int kThreads = 3;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> ran{0};
    std::atomic<int> apart{0};
    std::atomic<int> blocked{0};
    Workers workers;
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(workers.start([&] {
            // The work is still running when join is called: join must wait for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sigset_t mask;
            sigemptyset(&mask);
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            if (sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) && sigismember(&mask, SIGHUP)) ++blocked;
            if (std::this_thread::get_id() != caller) ++apart;
            ++ran;
        }));
    }
    EXPECT_EQ(workers.size(), static_cast<std::size_t>(kThreads));
    workers.join();
    EXPECT_TRUE(workers.empty());
    EXPECT_EQ(ran.load(), kThreads);
    EXPECT_EQ(apart.load(), kThreads);
    EXPECT_EQ(blocked.load(), kThreads);
}

}  // namespace
}  // namespace usrdef::store
