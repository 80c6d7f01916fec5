// A pseudo-terminal for tests that need a real terminal on one side.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace usrdef::platform::posix {

class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        const char* name = ptsname(master_);
        EXPECT_NE(name, nullptr);
        terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(terminal_, 0);
    }
    ~Pty() {
        closeTerminal();
        ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The terminal side, as a program sees it.
    int terminal() const { return terminal_; }
    // Lets go of the terminal side: once the program has too, reads of the other side fail.
    void closeTerminal() {
        if (terminal_ >= 0) ::close(terminal_);
        terminal_ = -1;
    }
    // Types bytes at the terminal.
    void type(const std::string& bytes) const {
        EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the program sent to the terminal, until it has been quiet for a moment.
    std::string shown() const {
        std::string out;
        struct pollfd ready {
            master_, POLLIN, 0
        };
        while (poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }
    int master() const { return master_; }

private:
    int master_ = -1;
    int terminal_ = -1;
};

}  // namespace usrdef::platform::posix
