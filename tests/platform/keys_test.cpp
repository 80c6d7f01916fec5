// One key: bytes of a pipe, keys of a terminal with their escape sequences, and signals that
// end the wait.
#include "platform/posix/keys.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "in_temp_dir.h"
#include "platform/posix/signals.h"
#include "pty.h"

namespace usrdef::platform::posix {
namespace {

TEST(KeysTest, PipeGivesBytesThenEndOfInput) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "a\x1b[\xff", 4), 4);
    close(ends[1]);
    NoSignals signals;
    KeyReader keys(ends[0], signals);
    for (const int want : {int{'a'}, 0x1B, int{'['}, 0xFF, kEndOfInput, kEndOfInput}) {
        EXPECT_EQ(keys.readKey(), want);
    }
    close(ends[0]);
}

TEST(KeysTest, TerminalKeyIsOneKeyAndModesComeBack) {
    const struct {
        const char* typed;
        std::vector<int> want;
    } cases[] = {
        {"p", {'p'}},
        {"\x1b[Ax", {0x1B, 'x'}},
        {"\x1b[15~y", {0x1B, 'y'}},
        {"\x1bOPz", {0x1B, 'z'}},
        {"\x1b[[Aw", {0x1B, 'w'}},
        {"\x1bq", {0x1B, 'q'}},
    };
    for (const auto& c : cases) {
        const Pty pty;
        NoSignals signals;
        KeyReader keys(pty.terminal(), signals);  // saves the modes of start-up
        struct termios typing {};
        ASSERT_EQ(tcgetattr(pty.terminal(), &typing), 0);
        typing.c_lflag &= static_cast<tcflag_t>(~ECHO);  // no echo of what is typed early
        ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &typing), 0);
        pty.type(c.typed);
        for (const int want : c.want) {
            EXPECT_EQ(keys.readKey(), want) << c.typed;
        }
        struct termios modes {};
        ASSERT_EQ(tcgetattr(pty.terminal(), &modes), 0);
        EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << c.typed;
    }
}

// Run in a child process, since the handlers and their record last for the process.
int KeyAfterSignals(bool signalWhileWaiting) {
    SignalHandlers signals;
    int ends[2];
    if (pipe(ends) != 0) {
        return 10;
    }
    if (signalWhileWaiting) {
        const pid_t parent = getpid();
        if (fork() == 0) {
            usleep(100000);
            kill(parent, SIGHUP);
            _exit(0);
        }
    } else {
        raise(SIGTERM);
        raise(SIGINT);
    }
    KeyReader keys(ends[0], signals);
    const int key = keys.readKey();  // nothing will ever come
    if (key != kInterrupted) {
        return 1;
    }
    return signals.pending() == (signalWhileWaiting ? SIGHUP : SIGTERM) ? 0 : 2;
}

TEST(KeysDeathTest, SignalEndsTheWait) {
    EXPECT_EXIT(_exit(KeyAfterSignals(false)), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(KeyAfterSignals(true)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace usrdef::platform::posix
