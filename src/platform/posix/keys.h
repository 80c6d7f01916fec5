// One key from standard input: from a terminal without echo and without waiting for a line
// end, otherwise one byte of whatever standard input is.
#pragma once

#include <termios.h>

#include "platform/platform.h"

namespace usrdef::platform::posix {

class KeyReader {
public:
    // Reads from fd (standard input in a run).  When fd is a terminal its modes are saved
    // here and put back after every key.
    KeyReader(int fd, Signals& signals);

    // 0-255, kEndOfInput at the end of input or on a read error, kInterrupted when an
    // interrupting signal arrived before or while waiting.
    int readKey();
    // Puts a terminal's modes back as they were at start-up.
    void restoreModes();

private:
    int readByte();
    int readWaitingByte();
    void discardEscapeSequence();

    int fd_;
    Signals& signals_;
    bool isTerminal_ = false;
    struct termios saved_ {};
    int pushedBack_ = -1;  // a byte read after ESC that was not part of a sequence
};

}  // namespace usrdef::platform::posix
