// One run's platform on a POSIX system.
#include "platform/posix/system.h"

#include <cstdlib>
#include <unistd.h>

#include "platform/posix/console.h"
#include "platform/posix/directory.h"
#include "platform/posix/keys.h"
#include "platform/posix/printer.h"
#include "platform/posix/programs.h"
#include "platform/posix/signals.h"

namespace usrdef::platform::posix {

namespace {

std::optional<std::string> printerSetting() {
    const char* value = std::getenv("USRDEF_PRINTER");
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::unique_ptr<PosixConsole> chooseConsole(KeyReader& keys) {
    if (std::unique_ptr<PosixConsole> terminal = makeTerminalConsole(keys)) {
        return terminal;
    }
    return makeStreamConsole(STDOUT_FILENO, keys);
}

}  // namespace

// Declared in the order they depend on each other, so that they are destroyed the other way.
struct System::Parts {
    SignalHandlers signals;
    KeyReader keys{STDIN_FILENO, signals};
    std::unique_ptr<PosixConsole> console = chooseConsole(keys);
    PosixPrinter printer{printerSetting()};
    PosixDirectory directory;
    PosixPrograms programs{*console};
};

System::System() : parts_(std::make_unique<Parts>()) {}

System::~System() {
    // The print command is waited for first; its messages go to standard error.
    parts_->printer.finish();
    parts_->console->finish();
}

Platform System::platform() {
    return Platform{*parts_->console, parts_->printer, parts_->directory, parts_->programs,
                    parts_->signals};
}

}  // namespace usrdef::platform::posix
