// Reading one key.  The wait is made with the interrupting signals blocked except inside
// ppoll(), so a signal that comes just before the wait still ends it.
#include "platform/posix/keys.h"

#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/posix/signals.h"

namespace usrdef::platform::posix {

namespace {

constexpr unsigned char kEscape = 0x1B;

// What readByte() gives when the read was cut short and must be tried again.
constexpr int kTryAgain = -3;

// How long the rest of an escape sequence may take to arrive after its ESC.  A terminal
// sends a key's sequence in one piece; this only covers a slow line.
constexpr int kSequenceWaitMs = 10;

}  // namespace

KeyReader::KeyReader(int fd, Signals& signals) : fd_(fd), signals_(signals) {
    isTerminal_ = isatty(fd_) == 1 && tcgetattr(fd_, &saved_) == 0;
}

void KeyReader::restoreModes() {
    if (isTerminal_) {
        tcsetattr(fd_, TCSANOW, &saved_);
    }
}

int KeyReader::readKey() {
    if (pushedBack_ >= 0) {
        const int key = pushedBack_;
        pushedBack_ = -1;
        return key;
    }

    const sigset_t interrupts = InterruptSignals();
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &interrupts, &waitMask);

    if (isTerminal_) {
        struct termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &raw);
    }

    int key = kEndOfInput;
    for (;;) {
        if (signals_.pending() != 0) {
            key = kInterrupted;
            break;
        }
        struct pollfd readable {};
        readable.fd = fd_;
        readable.events = POLLIN;
        // Unblocks the interrupting signals only while waiting.  ppoll, as the program's other
        // waits for a signal: ThreadSanitizer runs a handler at once only inside a call it
        // knows as a wait, and knows ppoll but not pselect, so under it a signal that came
        // during pselect was never seen and the wait went on for ever.
        if (ppoll(&readable, 1, nullptr, &waitMask) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        key = readByte();
        if (key != kTryAgain) {
            break;
        }
    }

    if (isTerminal_ && key == kEscape) {
        discardEscapeSequence();
    }
    restoreModes();
    sigprocmask(SIG_SETMASK, &waitMask, nullptr);
    return key;
}

// One byte, kEndOfInput, or kTryAgain.
int KeyReader::readByte() {
    unsigned char byte = 0;
    const ssize_t got = ::read(fd_, &byte, 1);
    if (got == 1) {
        return byte;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return kTryAgain;
    }
    return kEndOfInput;
}

// A byte that is already waiting (or arrives very soon), else -1.
int KeyReader::readWaitingByte() {
    struct pollfd waiting {};
    waiting.fd = fd_;
    waiting.events = POLLIN;
    if (poll(&waiting, 1, kSequenceWaitMs) != 1 || (waiting.revents & POLLIN) == 0) {
        return -1;
    }
    const int byte = readByte();
    return byte >= 0 ? byte : -1;
}

// An arrow or function key sends ESC "[" parameters and a final byte (the Linux console's
// F1-F5 send ESC "[[" and a letter), or ESC "O" and a letter.  Such a rest is dropped so
// that one key press is one key; a byte that starts no sequence is kept as the next key.
void KeyReader::discardEscapeSequence() {
    const int introducer = readWaitingByte();
    if (introducer == 'O') {
        readWaitingByte();
        return;
    }
    if (introducer != '[') {
        pushedBack_ = introducer;
        return;
    }
    bool first = true;
    for (;;) {
        const int byte = readWaitingByte();
        if (byte < 0) {
            return;
        }
        if (first && byte == '[') {
            readWaitingByte();
            return;
        }
        first = false;
        if (byte >= 0x40 && byte <= 0x7E) {
            return;  // the final byte
        }
        if (byte < 0x20 || byte > 0x3F) {
            pushedBack_ = byte;  // not part of a sequence
            return;
        }
    }
}

}  // namespace usrdef::platform::posix
