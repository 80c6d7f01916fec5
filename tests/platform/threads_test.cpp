// The threads' helpers: the signal mask a thread is started with, and a thread's processor time.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace usrdef::platform {
namespace {

bool BlockedHere(int signal) {
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// A thread started inside begins with the run's signals blocked; the caller's own mask is as
// it was afterwards, also when the start threw.
TEST(ThreadsTest, AThreadStartedWithSignalsBlockedGetsNoneOfThem) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    sigset_t run;
    sigset_t saved;
    sigemptyset(&run);
    for (const int signal : signals) sigaddset(&run, signal);
    pthread_sigmask(SIG_UNBLOCK, &run, &saved);
    bool blocked[std::size(signals)] = {};
    std::thread thread;
    WithSignalsBlocked([&] {
        thread = std::thread([&] {
            for (std::size_t i = 0; i < std::size(signals); ++i) blocked[i] = BlockedHere(signals[i]);
        });
    });
    thread.join();
    for (std::size_t i = 0; i < std::size(signals); ++i) {
        EXPECT_TRUE(blocked[i]) << signals[i];
        EXPECT_FALSE(BlockedHere(signals[i])) << signals[i];
    }
    EXPECT_THROW(WithSignalsBlocked([] { throw std::runtime_error("no thread"); }), std::runtime_error);
    for (const int signal : signals) EXPECT_FALSE(BlockedHere(signal)) << signal;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// A thread's processor time grows while it works, not while it waits: what it waited for a
// file is told from what it spent on it.
TEST(ThreadsTest, ThreadTimeCountsWorkNotWaits) {
    using std::chrono::milliseconds;
    const auto before = ThreadTime();
    std::this_thread::sleep_for(milliseconds(30));
    const auto slept = ThreadTime();
    EXPECT_LT(slept - before, milliseconds(10));
    // Working, it grows: within seconds even on a busy machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadTime() - slept < milliseconds(20) && std::chrono::steady_clock::now() < until) {
    }
    EXPECT_GE(ThreadTime() - slept, milliseconds(20));
}

}  // namespace
}  // namespace usrdef::platform
