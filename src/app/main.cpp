// Entry point: the real system's platform and the command line.
#include <string>
#include <vector>

#include "app/help.h"
#include "app/usrdef.h"
#include "platform/posix/system.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // "--help" or "--version" as the only argument prints to standard output and ends, before
    // the console is set up: no screen is cleared and no key is awaited.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "--version")) {
        const std::string text = args[1] == "--help" ? usrdef::app::HelpPages() : usrdef::app::VersionLine();
        // Text that could not be written is a failed run, as in every other mode.
        return usrdef::platform::posix::writeStandardOutput(text) ? 0 : 2;
    }
    usrdef::platform::posix::System system;
    usrdef::platform::Platform platform = system.platform();
    return usrdef::app::Main(args, platform);
}
