// The console window in both modes: stream output as plain lines, terminal output as a
// scroll region that is given back at the end.
#include "platform/posix/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

#include "in_temp_dir.h"
#include "text/stream_text.h"
#include "pty.h"

namespace usrdef::platform::posix {
namespace {

TEST(ConsoleTest, StreamModeWritesPlainLines) {
    CapturedConsole captured;
    PosixConsole& console = captured.console();
    console.clearScreen();
    console.setWindow(2, 3);
    console.clearWindow();
    console.writeBanner("USRDEF banner\n\r");
    console.setWindow(4, 25);
    console.clearWindow();
    console.write("one\n\r");
    console.write("two\x1b");
    console.clearWindow();
    console.write("three\n");
    EXPECT_EQ(console.readKey(), kEndOfInput);
    EXPECT_EQ(captured.text(), "USRDEF banner\none\ntwo\x1b\nthree");
    console.releaseTerminal();  // a child's output may follow
    EXPECT_EQ(captured.text(), "USRDEF banner\none\ntwo\x1b\nthree\n");
    console.write("\rfour");
    console.finish();
    EXPECT_EQ(captured.text(), "USRDEF banner\none\ntwo\x1b\nthree\n\rfour\n");
}

// Checks in a child process, whose standard output can be the terminal.  The exit code tells
// which check failed; the bytes shown go to standard error for the failure message.
int TerminalSession() {
    const Pty pty;
    struct winsize size {};
    size.ws_row = 30;
    size.ws_col = 80;
    ioctl(pty.master(), TIOCSWINSZ, &size);
    dup2(pty.terminal(), STDOUT_FILENO);
    setenv("TERM", "xterm", 1);
    NoSignals signals;
    KeyReader keys(pty.terminal(), signals);
    std::unique_ptr<PosixConsole> console = MakeTerminalConsole(keys, text::CodePageCharacters{});
    if (!console) {
        return 1;
    }
    console->clearScreen();
    console->setWindow(4, 25);
    console->clearWindow();
    console->write("a\x1b[2Jb\n\r");
    console->setWindow(4, 99);
    console->write("c");
    console->finish();
    const std::string shown = pty.shown();
    std::fprintf(stderr, "%s", text::ShownOnTerminal(shown).c_str());

    const std::string clearMain = [] {
        std::string rows;
        for (int row = 4; row <= 25; ++row) {
            rows += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
        }
        return rows + "\x1b[4;1H";
    }();
    // The terminal's output processing turns each "\n" into "\r\n".
    const std::string want =
        "\x1b[H\x1b[2J\x1b[1;1H"  // clear, cursor at the window
        "\x1b[4;25r\x1b[4;1H" +
        clearMain +      // main window cleared
        "a^[[2Jb\r\n\r"  // ESC shown, not obeyed
        "\x1b[4;30r\x1b[4;1H"
        "c"  // cut to the last row
        "\r\r\n\x1b"
        "7\x1b[1;30r\x1b"
        "8";  // fresh line, whole screen
    if (shown != want) {
        return 2;
    }
    // An unknown terminal or one without scroll regions is written to as a stream.
    for (const char* term : {"no-such-terminal", "dumb"}) {
        setenv("TERM", term, 1);
        if (MakeTerminalConsole(keys, text::CodePageCharacters{})) {
            return 3;
        }
    }
    return 0;
}

TEST(ConsoleDeathTest, TerminalModeDrawsWindowsAndGivesTheScreenBack) {
    EXPECT_EXIT(_exit(TerminalSession()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace usrdef::platform::posix
