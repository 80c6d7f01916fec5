// Running the network setup program NWPSETUP as DOS would find it, minus any copy that
// someone other than its owner could have planted; a DOS program runs through DOSBox.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/posix/console.h"

namespace usrdef::platform::posix {

class PosixPrograms final : public Programs {
public:
    explicit PosixPrograms(PosixConsole& console) : console_(console) {}
    NwpSetupSearch findNwpSetup() override;
    ProgramEnd run(const NwpSetupCandidate& candidate) override;

private:
    PosixConsole& console_;
};

// The DOSBox configuration that runs a DOS program: privateDir holds the links "c" (to the
// current directory) and, when driveD, "d" (to the program's directory); program is the DOS
// name to run from D: when driveD, else from C:.  C: is the current drive, and DOSBox ends
// when the program does.
std::string DosBoxConfig(const std::string& privateDir, bool driveD, const std::string& program);

}  // namespace usrdef::platform::posix
