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
sigset_t interruptSignals();

}  // namespace usrdef::platform::posix
