// NWPSETUP is looked for in the current directory, then along PATH (an empty entry is the
// current directory), as NWPSETUP, NWPSETUP.COM and NWPSETUP.EXE in each directory.  It is
// run like system() runs a program: the parent ignores SIGINT and SIGQUIT while it waits.
#include "platform/posix/programs.h"

#include <cstdlib>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/posix/process.h"

namespace usrdef::platform::posix {

namespace {

constexpr const char* kNames[] = {"NWPSETUP", "NWPSETUP.COM", "NWPSETUP.EXE"};

// The directories searched, in order, each once.
std::vector<std::string> searchDirectories() {
    std::vector<std::string> directories{"."};
    const char* pathVariable = std::getenv("PATH");
    if (pathVariable != nullptr) {
        std::string_view entries = pathVariable;
        while (true) {
            const std::size_t colon = entries.find(':');
            const std::string_view entry = entries.substr(0, colon);
            directories.emplace_back(entry.empty() ? "." : entry);
            if (colon == std::string_view::npos) {
                break;
            }
            entries.remove_prefix(colon + 1);
        }
    }
    std::vector<std::string> once;
    std::set<std::string> seen;
    for (std::string& directory : directories) {
        if (seen.insert(directory).second) {
            once.push_back(std::move(directory));
        }
    }
    return once;
}

// Ignores SIGINT and SIGQUIT for its lifetime.
class IgnoredInterrupts {
public:
    IgnoredInterrupts() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &interrupt_);
        sigaction(SIGQUIT, &ignore, &quit_);
    }
    ~IgnoredInterrupts() {
        sigaction(SIGINT, &interrupt_, nullptr);
        sigaction(SIGQUIT, &quit_, nullptr);
    }
    IgnoredInterrupts(const IgnoredInterrupts&) = delete;
    IgnoredInterrupts& operator=(const IgnoredInterrupts&) = delete;

private:
    struct sigaction interrupt_ {};
    struct sigaction quit_ {};
};

}  // namespace

void PosixPrograms::runNwpSetup() {
    for (const std::string& directory : searchDirectories()) {
        for (const char* name : kNames) {
            const std::string path = directory + (directory.back() == '/' ? "" : "/") + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !mayExecute(path)) {
                continue;
            }
            if (othersCanChange(path, st)) {
                console_.write("Not running " + path + ": others can change it.\n\r");
                continue;
            }

            console_.releaseTerminal();
            {
                const IgnoredInterrupts ignored;
                pid_t child = -1;
                if (startChild(path, {path}, ChildSetup{}, child) == 0) {
                    waitForChild(child);
                }
            }
            console_.reclaimTerminal();
            return;
        }
    }
}

}  // namespace usrdef::platform::posix
