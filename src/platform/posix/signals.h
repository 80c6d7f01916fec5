// The signals that interrupt a run: SIGINT, SIGTERM and SIGHUP are recorded, not obeyed at
// once, so that the program can finish the file it works on.  SIGPIPE is ignored.
#pragma once

#include <signal.h>

#include "platform/platform.h"

namespace usrdef::platform::posix {

class SignalHandlers final : public Signals {
public:
    // Installs the handlers (without SA_RESTART, so that a blocking wait for a key returns)
    // and ignores SIGPIPE.
    SignalHandlers();
    int pending() override;
};

// SIGINT, SIGTERM and SIGHUP.
sigset_t InterruptSignals();

// The number of the first interrupting signal received, 0 when none has come (or no handlers
// were installed): what SignalHandlers::pending gives, for the parts of this layer that must
// stop waiting at a signal.
int PendingInterrupt();

// Blocks the interrupting signals for the life of the object, so that a wait can look at
// PendingInterrupt() and then wait with them unblocked in one step (ppoll with waitMask()),
// and no signal can come between the look and the wait.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

    // The mask to wait with: the thread's previous one, the interrupting signals unblocked.
    const sigset_t* waitMask() const { return &waitMask_; }

private:
    sigset_t previous_;
    sigset_t waitMask_;
};

}  // namespace usrdef::platform::posix
