// Recording SIGINT, SIGTERM and SIGHUP for the run to act on between steps.
#include "platform/posix/signals.h"

#include <csignal>
#include <pthread.h>

namespace usrdef::platform::posix {

namespace {

// The first interrupting signal's number.  A handler can only reach a global; this one flag
// is the whole of the state it shares with the program.
volatile std::sig_atomic_t firstSignal = 0;

void RecordSignal(int number) {
    // The handlers block each other (sa_mask), so this test and set cannot be split.
    if (firstSignal == 0) {
        firstSignal = number;
    }
}

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kInterruptSignals) {
        sigaddset(&set, number);
    }
    return set;
}

SignalHandlers::SignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RecordSignal;
    action.sa_mask = InterruptSignals();
    action.sa_flags = 0;
    for (const int number : kInterruptSignals) {
        sigaction(number, &action, nullptr);
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int SignalHandlers::pending() { return PendingInterrupt(); }

int PendingInterrupt() { return firstSignal; }

InterruptsHeld::InterruptsHeld() {
    const sigset_t interrupts = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
    waitMask_ = previous_;
    for (const int number : kInterruptSignals) {
        sigdelset(&waitMask_, number);
    }
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace usrdef::platform::posix
