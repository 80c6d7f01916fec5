// Console-window text as plain stream text: the line ends of the DOS console ("\n\r" or
// "\r\n") become one "\n", and clearing becomes the end of the current line.  Also the
// notation that keeps users' bytes from driving a terminal.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace usrdef::text {

// Turns console-window text into stream text.  A line feed and a carriage return that follow
// each other directly, in either order, become one "\n", also across separate writes; pairs
// form from left to right.  Any other line feed is "\n", a lone carriage return stays, every
// other byte passes unchanged.  Each call returns the bytes to send on.
class StreamText {
public:
    // The stream text of the next piece of window text.  A line end at its end is held back
    // until the next byte shows whether it has a partner.
    std::string write(std::string_view text) {
        std::string out;
        write(text, out);
        return out;
    }
    // The same, appended to out.
    void write(std::string_view text, std::string& out);
    // The same, written from out on, which has room for text.size() + 1 bytes (the stream text
    // is never longer than the window text and a held byte).  Returns the end of what was written.
    char* write(std::string_view text, char* out);
    // Clearing the screen or a window: a held-back byte is sent (no pair forms across a
    // clear), then "\n" when the last byte sent was not a line feed.  Nothing before any
    // byte was sent.
    std::string clear();
    // The end of the output: the same as a clear.
    std::string finish() { return clear(); }
    // Sends a held-back byte without ending the line, when other output (a child program's)
    // is about to come between.
    std::string sendHeld();

private:
    void emit(std::string& out, char c);

    char held_ = 0;         // '\n' or '\r' waiting for its partner, or 0
    bool anySent_ = false;  // whether any byte was sent yet
    bool lastWasLineFeed_ = false;
};

// What the bytes 0x80-0xFF of the setup files' DOS code page are in the character set the
// text is shown in: the bytes of each character (index byte - 0x80), or empty when that set
// lacks it.  Only printable characters are held; nothing in it can drive a terminal.
using CodePageCharacters = std::array<std::string, 128>;

// Text as a terminal must be sent it: every control byte of it shown, so that names and
// descriptions from users' files or the command line cannot drive the terminal.  A C0 control
// other than line feed and carriage return (below 0x20) and DEL are shown in caret notation,
// "^" and the byte with bit 6 flipped (ESC as "^[", DEL as "^?"); a C1 control byte
// (0x80-0x9F) in "\xHH" notation ("\x9B"), and a UTF-8 sequence that holds one (such as
// 0xC2 0x9B, the UTF-8 form of a C1 control) with every byte of it ("\xC2\x9B").  Every other
// byte passes unchanged.  With the code page's characters, every byte of 0x80 or more is a
// character of the code page instead and is shown as that character, or in "\xHH" notation
// when the terminal's character set lacks it.  This is the one place that decides what a
// terminal is shown.
std::string ShownOnTerminal(std::string_view text, const CodePageCharacters* characters = nullptr);

// Text in the code page for output that is no terminal: every byte of 0x80 or more becomes its
// character, or "\xHH" when the output's character set lacks it; all other bytes pass.
std::string ConvertedFromCodePage(std::string_view text, const CodePageCharacters& characters);

}  // namespace usrdef::text
