// Entry point: the real system's platform and the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/help.h"
#include "app/usrdef.h"
#include "platform/posix/system.h"

namespace {

// Writes text to standard output; false, with the reason on standard error, when it could
// not be written whole (a full disk, a closed pipe).
bool WriteStandardOutput(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return true;
    std::fprintf(stderr, "usrdef: cannot write to standard output: %s\n", std::strerror(errno));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // "--help" or "--version" as the only argument prints to standard output and ends, before
    // the console is set up: no screen is cleared and no key is awaited.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "--version")) {
        const std::string text = args[1] == "--help" ? usrdef::app::HelpPages() : usrdef::app::VersionLine();
        return WriteStandardOutput(text) ? 0 : 1;
    }
    usrdef::platform::posix::System system;
    usrdef::platform::Platform platform = system.platform();
    return usrdef::app::Main(args, platform);
}
