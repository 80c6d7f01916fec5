// Printer output.  Nothing is opened or started until the first byte, so a run that prints
// nothing starts no print job.  After the first failure the rest of the text is dropped and
// the reason kept for the one line finish() gives.
#include "platform/posix/printer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/posix/process.h"

namespace usrdef::platform::posix {

namespace {

constexpr std::string_view kDefaultCommand = "lp -s";

// Why a path that opened is not printed to.
constexpr std::string_view kNotAPrinterFile = "not a file usrdef prints to";

// A printer device or FIFO, or a regular file that no other user owns and that has no other
// name: a second link could be a file the user who made it cannot write.
bool isPrinterFile(const struct stat& st) {
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        return true;
    }
    return S_ISREG(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) && st.st_nlink == 1;
}

std::vector<std::string> splitAtBlanks(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(" \t", start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start) {
            words.emplace_back(text.substr(start, stop - start));
        }
        start = stop + 1;
    }
    return words;
}

// Keeps a pipe end away from descriptors 0-2, so that the child's dup2 onto its standard
// input always makes a fresh, inheritable descriptor.
int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

}  // namespace

PosixPrinter::PosixPrinter(std::optional<std::string> setting)
    : isDefault_(!setting || setting->empty()), setting_(isDefault_ ? std::string(kDefaultCommand) : *setting) {}

PosixPrinter::~PosixPrinter() { finish(); }

void PosixPrinter::fail(std::string reason) {
    if (reason_.empty()) {
        reason_ = std::move(reason);
    }
    state_ = State::Failed;
    output_.reset();
}

void PosixPrinter::open() {
    state_ = State::Open;
    const std::string_view setting = setting_;
    if (isDefault_) {
        openCommand(setting);
    } else if (setting.front() == '|') {
        openCommand(setting.substr(1));
    } else {
        openPath();
    }
}

// Opened without following a link and without blocking, so that a FIFO nobody reads fails
// (ENXIO) instead of holding the run, and then made blocking again, so that every write is
// whole.  The path may lie in the shared directory, where any user can put a link or a second
// name of a file in its place: only what the open descriptor shows to be a printer is used.
void PosixPrinter::openPath() {
    UniqueFd fd(
        ::open(setting_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666));
    if (!fd) {
        fail(errorText(errno));
        return;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        fail(errorText(errno));
        return;
    }
    if (!isPrinterFile(st)) {
        fail(std::string(kNotAPrinterFile));
        return;
    }
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        fail(errorText(errno));
        return;
    }
    output_ = std::move(fd);
}

void PosixPrinter::openCommand(std::string_view command) {
    const std::vector<std::string> args = splitAtBlanks(command);
    if (args.empty()) {
        fail("no command");
        return;
    }
    const CommandSearch found = findCommand(args.front());
    if (found.path.empty()) {
        refused_ = found.refused.empty() ? "" : found.refused.front();
        fail(found.reason);
        return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        fail(errorText(errno));
        return;
    }
    UniqueFd readEnd(aboveStandardStreams(ends[0]));
    UniqueFd writeEnd(aboveStandardStreams(ends[1]));
    if (!readEnd || !writeEnd) {
        fail(errorText(errno));
        return;
    }
    ChildSetup setup;
    setup.standardInput = readEnd.get();
    setup.outputToError = true;
    setup.ownProcessGroup = true;
    const int error = startChild(found.path, args, setup, command_);
    if (error != 0) {
        command_ = -1;
        fail(errorText(error));
        return;
    }
    output_ = std::move(writeEnd);
}

void PosixPrinter::write(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    if (state_ == State::Closed) {
        open();
    }
    if (state_ != State::Open) {
        return;
    }
    if (!writeAll(output_.get(), bytes.data(), bytes.size())) {
        const int error = errno;
        if (error == EPIPE && command_ > 0) {
            commandGone_ = true;
        }
        fail(errorText(error));
    }
}

std::optional<std::string> PosixPrinter::finish() {
    if (state_ == State::Closed || state_ == State::Finished) {
        state_ = State::Finished;
        return std::nullopt;
    }
    if (output_ && !output_.reset()) {
        fail(errorText(errno));
    }
    if (command_ > 0) {
        const std::string ended = failureOf(waitForChild(command_));
        command_ = -1;
        if (!ended.empty()) {
            // A command that stopped reading ended badly first; its end is the reason.
            if (commandGone_) {
                reason_.clear();
            }
            fail(ended);
        }
    }
    const bool failed = state_ == State::Failed;
    state_ = State::Finished;
    if (!failed) {
        return std::nullopt;
    }
    // A refused command is named as a refused NWPSETUP is, before the line every failure gets.
    const std::string refusedLine = refused_.empty() ? "" : "Not running " + refused_ + ": others can change it.\n\r";
    return refusedLine + "Printer output failed: USRDEF_PRINTER=" + setting_ + ": " + reason_ + ".\n\r";
}

}  // namespace usrdef::platform::posix
