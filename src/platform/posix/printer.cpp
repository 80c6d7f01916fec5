// Printer output.  Nothing is opened or started until the first byte, so a run that prints
// nothing starts no print job.  After the first failure the rest of the text is dropped and
// the reason kept for the one line finish() gives.  A printer that takes no more text (a
// command that never reads, a FIFO held open by someone who never reads) must not hold a run
// that is told to stop: a write that waits ends at an interrupting signal, the rest of the text
// is dropped, and the print command is stopped.
#include "platform/posix/printer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/process.h"
#include "platform/posix/signals.h"

namespace usrdef::platform::posix {

namespace {

constexpr std::string_view kDefaultCommand = "lp -s";

// Why a path that opened is not printed to.
constexpr std::string_view kNotAPrinterFile = "not a file usrdef prints to";

// A printer device or FIFO, or a regular file that no other user owns and that has no other
// name: a second link could be a file the user who made it cannot write.
bool IsPrinterFile(const struct stat& st) {
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        return true;
    }
    return S_ISREG(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) && st.st_nlink == 1;
}

std::vector<std::string> SplitAtBlanks(std::string_view text) {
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
int AboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Sets O_NONBLOCK on fd (on, or off), so that a write to a pipe never waits in the kernel, where
// no signal check could follow the signal that cut it short.
bool SetNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

// Waits until fd can take more text: 0 when it can (or the next write will say why not),
// -1 when an interrupting signal has arrived, else the error number of the wait.
int WaitUntilWritable(int fd) {
    const InterruptsHeld held;
    for (;;) {
        if (PendingInterrupt() != 0) {
            return -1;
        }
        pollfd writable{fd, POLLOUT, 0};
        if (ppoll(&writable, 1, nullptr, held.waitMask()) > 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

enum class Sent { All, Failed, Interrupted };

// Writes every byte, going on after a short write, as WriteAll does, except when the printer
// cannot take the rest now and an interrupting signal has arrived: the run is ending, and the
// rest is not sent.  After Failed, errno tells why.  A printer that takes everything at once
// gets every byte also after a signal, as before.
Sent SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            // A short write: the printer is full, or a signal cut a blocking write short.
            if (size > 0 && PendingInterrupt() != 0) {
                return Sent::Interrupted;
            }
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return Sent::Failed;
        }
        const int waited = WaitUntilWritable(fd);
        if (waited < 0) {
            return Sent::Interrupted;
        }
        if (waited > 0) {
            errno = waited;
            return Sent::Failed;
        }
    }
    return Sent::All;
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

void PosixPrinter::abandon() {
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
// (ENXIO) instead of holding the run; a file or device is then made blocking again.  The path
// may lie in the shared directory, where any user can put a link or a second name of a file in
// its place: only what the open descriptor shows to be a printer is used.
void PosixPrinter::openPath() {
    UniqueFd fd(
        ::open(setting_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666));
    if (!fd) {
        fail(ReasonText(errno));
        return;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        fail(ReasonText(errno));
        return;
    }
    if (!IsPrinterFile(st)) {
        fail(std::string(kNotAPrinterFile));
        return;
    }
    // A FIFO stays non-blocking, as a command's pipe is: its reader may stop reading.
    if (!SetNonBlocking(fd.get(), S_ISFIFO(st.st_mode))) {
        fail(ReasonText(errno));
        return;
    }
    output_ = std::move(fd);
}

void PosixPrinter::openCommand(std::string_view command) {
    const std::vector<std::string> args = SplitAtBlanks(command);
    if (args.empty()) {
        fail("no command");
        return;
    }
    const CommandSearch found = FindCommand(args.front());
    if (found.path.empty()) {
        refused_ = found.refused.empty() ? "" : found.refused.front();
        fail(found.reason);
        return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        fail(ReasonText(errno));
        return;
    }
    UniqueFd readEnd(AboveStandardStreams(ends[0]));
    UniqueFd writeEnd(AboveStandardStreams(ends[1]));
    if (!readEnd || !writeEnd || !SetNonBlocking(writeEnd.get(), true)) {
        fail(ReasonText(errno));
        return;
    }
    ChildSetup setup;
    setup.standardInput = readEnd.get();
    setup.outputToError = true;
    setup.ownProcessGroup = true;
    const int error = StartChild(found.path, args, setup, command_);
    if (error != 0) {
        command_ = -1;
        fail(ReasonText(error));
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
    switch (SendAll(output_.get(), bytes.data(), bytes.size())) {
        case Sent::All: break;
        case Sent::Interrupted: abandon(); break;
        case Sent::Failed: {
            const int error = errno;
            if (error == EPIPE && command_ > 0) {
                commandGone_ = true;
            }
            fail(ReasonText(error));
            break;
        }
    }
}

std::optional<std::string> PosixPrinter::finish() {
    if (state_ == State::Closed || state_ == State::Finished) {
        state_ = State::Finished;
        return std::nullopt;
    }
    if (output_ && !output_.reset()) {
        fail(ReasonText(errno));
    }
    if (command_ > 0) {
        // In an interrupted run the command is stopped (at once, or when the signal comes
        // while it is waited for): how it then ends is no failure of its own.  One that had
        // stopped reading before ended by itself, and its end is the reason.
        const std::string ended = FailureOf(WaitForChildGroup(command_));
        command_ = -1;
        if (!ended.empty() && (commandGone_ || PendingInterrupt() == 0)) {
            // A command that stopped reading ended badly first; its end is the reason.
            if (commandGone_) {
                reason_.clear();
            }
            fail(ended);
        }
    }
    // Text dropped because the run was interrupted is no failure to report; a failure met
    // before (or a close that failed) still is.
    const bool failed = state_ == State::Failed && !reason_.empty();
    state_ = State::Finished;
    if (!failed) {
        return std::nullopt;
    }
    // A refused command is named as a refused NWPSETUP is, before the line every failure gets.
    const std::string refusedLine = refused_.empty() ? "" : "Not running " + refused_ + ": others can change it.\n\r";
    return refusedLine + "Printer output failed: USRDEF_PRINTER=" + setting_ + ": " + reason_ + ".\n\r";
}

}  // namespace usrdef::platform::posix
