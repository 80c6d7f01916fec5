// Running the network setup program NWPSETUP as DOS would find it, minus any copy that
// someone other than its owner could have planted.
#pragma once

#include "platform/platform.h"
#include "platform/posix/console.h"

namespace usrdef::platform::posix {

class PosixPrograms final : public Programs {
public:
    explicit PosixPrograms(PosixConsole& console) : console_(console) {}
    void runNwpSetup() override;

private:
    PosixConsole& console_;
};

}  // namespace usrdef::platform::posix
