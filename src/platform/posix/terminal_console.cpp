// Terminal mode: the DOS console's windows made with terminfo's low-level interface.  A
// window is a scroll region, so the terminal scrolls it; nothing uses an alternate screen,
// and what the run wrote stays on the terminal after it ends.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/posix/console.h"
#include "platform/posix/fd.h"
#include "platform/posix/padding.h"
#include "platform/posix/standard_output.h"
#include "text/stream_text.h"

// Last: term.h defines many short names as macros.
#include <term.h>

namespace usrdef::platform::posix {

namespace {

// The capabilities the windows are made of.
struct Capabilities {
    const char* clearScreen;
    const char* cursorAddress;
    const char* clearToEndOfLine;
    const char* scrollRegion;
    const char* saveCursor;
    const char* restoreCursor;
};

// tputs() takes a bare function; the bytes go straight to the terminal, which is where
// every terminal-mode byte goes, unbuffered.
int PutTerminalByte(int c) {
    const char byte = static_cast<char>(c);
    WriteAll(STDOUT_FILENO, &byte, 1);
    return c;
}

const char* StringCapability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(static_cast<std::intptr_t>(-1))) {
        return nullptr;
    }
    return value;
}

class TerminalConsole final : public PosixConsole {
public:
    TerminalConsole(KeyReader& keys, const Capabilities& caps, const text::CodePageCharacters& characters)
        : keys_(keys), caps_(caps), characters_(characters), bottom_(screenRows()) {}

    void clearScreen() override {
        put(caps_.clearScreen, screenRows());
        moveTo(top_);
        lineHasText_ = false;
    }

    void setWindow(int top, int bottom) override {
        const int last = screenRows();
        top_ = std::clamp(top, 1, last);
        bottom_ = std::clamp(bottom, top_, last);
        setRegion();
        moveTo(top_);
        lineHasText_ = true;  // the window's first row may hold text already
    }

    void clearWindow() override {
        bottom_ = std::clamp(bottom_, top_, std::max(top_, screenRows()));
        for (int row = top_; row <= bottom_; ++row) {
            moveTo(row);
            put(caps_.clearToEndOfLine);
        }
        moveTo(top_);
        lineHasText_ = false;
    }

    void write(std::string_view text) override {
        used_ = true;
        const std::string shown = text::ShownOnTerminal(text, &characters_);
        for (const char c : shown) {
            if (c == '\n') {
                lineHasText_ = false;
            } else if (c != '\r') {
                lineHasText_ = true;
            }
        }
        output_.write(shown.data(), shown.size());
    }

    void endLine() override {
        if (lineHasText_) write("\n\r");
    }

    void writeBanner(std::string_view text) override { write(text); }

    // Every byte is sent as it is written.
    void flush() override {}

    int readKey() override { return keys_.readKey(); }

    // The fresh line and the reset scroll region follow at exit, from finish().
    bool finishOutput() override { return !output_.failed(); }

    void releaseTerminal() override {
        if (used_) {
            resetRegion();
        }
        keys_.restoreModes();
    }

    void reclaimTerminal() override {
        if (used_) {
            setRegion();
            moveTo(top_);
            lineHasText_ = true;
        }
    }

    void finish() override {
        if (used_) {
            const char* freshLine = lineHasText_ ? "\r\n" : "\r";
            output_.write(freshLine, std::char_traits<char>::length(freshLine));
            resetRegion();
        }
        keys_.restoreModes();
    }

private:
    static int screenRows() {
        struct winsize size {};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
            return size.ws_row;
        }
        const int known = tigetnum("lines");
        return known > 0 ? known : 24;
    }

    // Padding is taken out first: tputs() would send it as NUL bytes or sleep (TERM=vt100
    // asks for it), and no terminal this runs on, a pseudo-terminal least of all, needs it.
    void put(const char* capability, int affectedRows = 1) {
        used_ = true;
        tputs(WithoutPadding(capability).c_str(), affectedRows, PutTerminalByte);
    }

    void moveTo(int row) { put(tiparm(caps_.cursorAddress, row - 1, 0)); }

    void setRegion() { put(tiparm(caps_.scrollRegion, top_ - 1, bottom_ - 1)); }

    // The whole screen scrolls again.  Setting a region homes the cursor on most terminals,
    // so the cursor is saved around it.
    void resetRegion() {
        put(caps_.saveCursor);
        put(tiparm(caps_.scrollRegion, 0, screenRows() - 1));
        put(caps_.restoreCursor);
    }

    KeyReader& keys_;
    Capabilities caps_;
    const text::CodePageCharacters& characters_;  // the setup files' code page in the terminal's set
    StandardOutput output_{STDOUT_FILENO};        // the window text; tputs() sends the capabilities
    int top_ = 1;                                 // the current window's rows, 1-based
    int bottom_;
    bool used_ = false;         // anything was sent to the terminal
    bool lineHasText_ = false;  // the cursor's row holds text of the run
};

}  // namespace

std::unique_ptr<PosixConsole> MakeTerminalConsole(KeyReader& keys, const text::CodePageCharacters& characters) {
    if (isatty(STDOUT_FILENO) != 1) {
        return nullptr;
    }
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) {  // 0 is terminfo's OK
        return nullptr;
    }
    const Capabilities caps{
        StringCapability("clear"), StringCapability("cup"), StringCapability("el"),
        StringCapability("csr"),   StringCapability("sc"),  StringCapability("rc"),
    };
    for (const char* capability : {caps.clearScreen, caps.cursorAddress, caps.clearToEndOfLine, caps.scrollRegion,
                                   caps.saveCursor, caps.restoreCursor}) {
        if (capability == nullptr) {
            return nullptr;
        }
    }
    return std::make_unique<TerminalConsole>(keys, caps, characters);
}

}  // namespace usrdef::platform::posix
