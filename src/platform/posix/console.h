// The console window on POSIX: terminal mode draws the DOS windows with terminfo, stream
// mode writes the window text as plain lines.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/posix/keys.h"
#include "text/stream_text.h"

namespace usrdef::platform::posix {

class PosixConsole : public Console {
public:
    // Sends everything written so far and hands the terminal to a child program in its
    // normal state: the scroll region is the whole screen and the modes are the user's.
    virtual void releaseTerminal() = 0;
    // Sets the current window's scroll region up again after the child ended.
    virtual void reclaimTerminal() = 0;
    // Ends the run's output: the scroll region is reset, the cursor left on a fresh line and
    // the modes restored, or an unfinished stream line is ended.  Called once, at exit.
    virtual void finish() = 0;
};

// Stream mode, writing to fd; when fd is a terminal (one terminfo does not know), control
// bytes are shown as in terminal mode.  With the code page's characters, text is converted
// from the code page as in terminal mode; without, its bytes are written as they are.
std::unique_ptr<PosixConsole> MakeStreamConsole(int fd, KeyReader& keys,
                                                const text::CodePageCharacters* characters = nullptr);

// Terminal mode on standard output, or nullptr when standard output is no terminal or
// terminfo does not know TERM or lacks a capability the windows need.  Text is shown with the
// code page's characters.
std::unique_ptr<PosixConsole> MakeTerminalConsole(KeyReader& keys, const text::CodePageCharacters& characters);

}  // namespace usrdef::platform::posix
