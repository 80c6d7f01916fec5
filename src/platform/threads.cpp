// The threads' helpers: the signal mask a thread starts with, and the processor time it used.
#include <csignal>
#include <pthread.h>
#include <time.h>

#include "platform/platform.h"

namespace usrdef::platform {

void WithSignalsBlocked(const std::function<void()>& start) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    struct Restore {
        const sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
    start();
}

std::chrono::microseconds ThreadTime() {
    struct timespec now {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_nsec / 1000);
}

}  // namespace usrdef::platform
