// The platform of one run on a POSIX system.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace usrdef::platform::posix {

// Chooses terminal or stream mode for the console, installs the handlers of SIGINT, SIGTERM
// and SIGHUP, ignores SIGPIPE and reads USRDEF_PRINTER.  Destroying it restores the terminal
// (scroll region, cursor on a fresh line, modes) and ends unfinished stream output.
class System {
public:
    System();
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    Platform platform();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace usrdef::platform::posix
