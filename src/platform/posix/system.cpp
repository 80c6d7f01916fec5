// One run's platform on a POSIX system.
#include "platform/posix/system.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/code_page.h"
#include "platform/posix/console.h"
#include "platform/posix/directory.h"
#include "platform/posix/fd.h"
#include "platform/posix/keys.h"
#include "platform/posix/printer.h"
#include "platform/posix/programs.h"
#include "platform/posix/signals.h"
#include "platform/posix/standard_output.h"

namespace usrdef::platform::posix {

namespace {

std::optional<std::string> PrinterSetting() {
    const char* value = std::getenv("USRDEF_PRINTER");
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// Terminal mode shows the code page's characters always; stream mode only when the setting
// asks for it, so that a script reading the output gets the files' bytes by default.
std::unique_ptr<PosixConsole> ChooseConsole(KeyReader& keys, const CodePageSetting& setting,
                                            const text::CodePageCharacters& characters) {
    if (std::unique_ptr<PosixConsole> terminal = MakeTerminalConsole(keys, characters)) {
        return terminal;
    }
    return MakeStreamConsole(STDOUT_FILENO, keys, setting.given ? &characters : nullptr);
}

// Opens /dev/null on each of standard input, output and error that is closed, before anything
// else is opened: a file opened later would otherwise take the descriptor, and console text, a
// print command's chatter or a child program's output would be written into it.  Without
// /dev/null the run cannot be made safe, and it ends at once.
struct StandardDescriptors {
    StandardDescriptors() {
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
            if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
                continue;
            }
            // The lower descriptors are open, so this takes fd itself.
            const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
            if (opened != fd) {
                const std::string message = "usrdef: cannot open /dev/null: " + ReasonText(errno) + "\n";
                if (fd != STDERR_FILENO) {
                    WriteAll(STDERR_FILENO, message.data(), message.size());
                }
                _exit(kCannotStart);
            }
        }
    }
    static constexpr int kCannotStart = 3;
};

// Freed memory is kept for the next allocation instead of being given back to the system at
// once.  The read-ahead's workers make what the main thread frees (a file's image, a report's
// lines); every time memory went back, each processor running one of the process's threads
// had to be stopped to forget the pages, which cost more than the work itself.
struct KeptMemory {
    KeptMemory() {
        constexpr int kTrimThreshold = 64 * 1024 * 1024;
        constexpr int kMmapThreshold = 32 * 1024 * 1024;  // above the largest setup file read
        mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
        mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    }
};

}  // namespace

// Declared in the order they depend on each other, so that they are destroyed the other way.
struct System::Parts {
    explicit Parts(const CodePageSetting& setting) : codePage(setting) {}

    StandardDescriptors standardDescriptors;  // first: nothing may be opened before it
    KeptMemory memory;
    CodePageSetting codePage;
    text::CodePageCharacters characters = LocaleCharacters(codePage.page);  // opens iconv's modules
    SignalHandlers signals;
    KeyReader keys{STDIN_FILENO, signals};
    std::unique_ptr<PosixConsole> console = ChooseConsole(keys, codePage, characters);
    PosixPrinter printer{PrinterSetting()};
    PosixDirectory directory{ParseReadAheadSetting(std::getenv("USRDEF_READAHEAD"))};
    PosixPrograms programs{*console};
};

bool WriteStandardOutput(std::string_view text) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error to see, not the end of the process
    StandardOutput output(STDOUT_FILENO);
    return output.write(text.data(), text.size());
}

System::System(const CodePageSetting& codePage) : parts_(std::make_unique<Parts>(codePage)) {}

System::~System() {
    // The print command is waited for first; its messages go to standard error.
    parts_->printer.finish();
    parts_->console->finish();
}

Platform System::platform() {
    return Platform{*parts_->console, parts_->printer, parts_->directory,
                    parts_->programs, parts_->signals, parts_->codePage.page};
}

}  // namespace usrdef::platform::posix
