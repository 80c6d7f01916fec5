// Entry point: the real system's platform and the command line.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/help.h"
#include "app/status.h"
#include "app/usrdef.h"
#include "platform/posix/system.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // "--help" or "--version" as the only argument prints to standard output and ends, before
    // the console is set up: no screen is cleared and no key is awaited.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "--version")) {
        const std::string text = args[1] == "--help" ? usrdef::app::HelpPages() : usrdef::app::VersionLine();
        // Text that could not be written is a failed run, as in every other mode.
        return usrdef::platform::posix::WriteStandardOutput(text) ? usrdef::app::kExitDone
                                                                  : usrdef::app::kExitOutputFailed;
    }
    // A code page the program does not know would show and store every name wrongly: the run
    // ends before it starts.
    const char* codePage = std::getenv("USRDEF_CODEPAGE");
    std::optional<usrdef::platform::posix::CodePageSetting> setting =
        usrdef::platform::posix::ParseCodePageSetting(codePage);
    if (!setting) {
        std::fprintf(stderr, "usrdef: USRDEF_CODEPAGE=%s: not a code page usrdef knows; use 437 or 850\n", codePage);
        return usrdef::app::kExitUsage;
    }
    usrdef::platform::posix::System system(*setting);
    usrdef::platform::Platform platform = system.platform();
    return usrdef::app::Main(args, platform);
}
