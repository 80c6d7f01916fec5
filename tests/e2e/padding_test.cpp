// The byte stream sent to a pseudo-terminal whose TERM asks for padding: no pad characters
// (NUL) and no padding mark ("$<...>") reach it.
#include "e2e.h"

#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/pty.h"

extern char** environ;

namespace usrdef::testing {
namespace {

// Runs usrdef with args in dir, its standard output and error on a fresh 80x25 pseudo-terminal
// and standard input /dev/null, and gives every byte it sent there and its exit status.
std::pair<std::string, int> RunOnTerminal(const TempDir& dir, const std::string& term,
                                          const std::vector<std::string>& args) {
    const platform::posix::Pty pty;
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(pty.master(), TIOCSWINSZ, &size);

    std::vector<std::string> settings = {"TERM=" + term, "USRDEF_PRINTER=" + dir.file(kPrinterFile)};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "TERM=", 5) != 0 && std::strncmp(*entry, "USRDEF_", 7) != 0)
            settings.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {USRDEF_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pty.terminal(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pty.terminal(), STDERR_FILENO);
    const std::string cwd = dir.path();
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start usrdef: " << std::strerror(spawned);
        return {"", -1};
    }

    // Read while the program runs, so that it never blocks on a full terminal, then whatever
    // it left behind.
    std::string shown;
    int status = 0;
    bool ended = false;
    for (;;) {
        struct pollfd ready {
            pty.master(), POLLIN, 0
        };
        if (poll(&ready, 1, ended ? 0 : 50) == 1 && (ready.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t got = ::read(pty.master(), buffer, sizeof buffer);
            if (got > 0) {
                shown.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
        }
        if (ended) break;
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(TerminalPaddingTest, NoPaddingOnTerminalsThatAskForIt) {
    struct Case {
        const char* term;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"vt100", {"-c"}, 0},
        {"vt100", {"-h"}, 1},  // three cleared pages
        {"vt102", {"-c"}, 0},
        {"xterm", {"-c"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.args.front());
        TempDir dir;
        Printer printer;
        printer.name = "Laser One";
        dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(printer)}}).bytes);
        auto [shown, status] = RunOnTerminal(dir, c.term, c.args);
        EXPECT_EQ(status, c.status);
        // Terminal mode it was: the screen was cleared with the terminal's own sequence.
        EXPECT_EQ(shown.rfind("\x1b[H\x1b[", 0), 0u) << shown;
        EXPECT_EQ(shown.find('\0'), std::string::npos) << "NUL padding sent";
        EXPECT_EQ(shown.find("$<"), std::string::npos) << shown;
        EXPECT_NE(shown.find("USRDEF Version (2.0)"), std::string::npos) << shown;
    }
}

}  // namespace
}  // namespace usrdef::testing
