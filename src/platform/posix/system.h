// The platform of one run on a POSIX system.
#pragma once

#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/code_page.h"

namespace usrdef::platform::posix {

// Writes text to standard output for a run that needs no console (--help, --version), with
// the same handling of lost output as the console: a failure is reported once on standard
// error (a reader that stopped reading is not), and the result is false.
bool WriteStandardOutput(std::string_view text);

// Chooses terminal or stream mode for the console and how it shows the code page, installs
// the handlers of SIGINT, SIGTERM and SIGHUP, ignores SIGPIPE and reads USRDEF_PRINTER.
// Destroying it restores the terminal (scroll region, cursor on a fresh line, modes) and ends
// unfinished stream output.
class System {
public:
    explicit System(const CodePageSetting& codePage);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    Platform platform();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace usrdef::platform::posix
