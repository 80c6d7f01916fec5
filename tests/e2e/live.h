// A usrdef run that the test talks to while it runs: its standard input and output are pipes
// of the test, so the test can wait for a line, send a key or a signal, and then read the rest.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e.h"

namespace usrdef::testing {

class LiveRun {
public:
    // Starts usrdef with args in dir, printing to the printer file of dir unless environment
    // sets USRDEF_PRINTER itself (a setting there comes after the default, so it wins).
    LiveRun(const TempDir& dir, const std::vector<std::string>& args, const Environment& environment = {}) {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> strings{USRDEF_BINARY};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<std::string> settings{"USRDEF_PRINTER=" + dir.file(kPrinterFile)};
        for (const auto& [name, value] : environment) {
            if (value) settings.push_back(name + "=" + *value);
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            std::vector<char*> argv;
            for (std::string& s : strings) argv.push_back(s.data());
            argv.push_back(nullptr);
            for (std::string& setting : settings) putenv(setting.data());
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        outFd_ = out[0];
    }
    // A run the test gave up on (a failed assertion) gets the end of its input and is waited for.
    ~LiveRun() {
        if (pid_ > 0) Wait();
    }
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    pid_t pid() const { return pid_; }

    // Reads until marker has arrived (or the output ends); gives everything read so far.
    const std::string& ReadUntil(const std::string& marker) {
        char buffer[4096];
        while (out_.find(marker) == std::string::npos) {
            ssize_t got = read(outFd_, buffer, sizeof buffer);
            if (got <= 0) break;
            out_.append(buffer, static_cast<std::size_t>(got));
        }
        return out_;
    }

    // Reads until the output ends.
    const std::string& ReadAll() {
        char buffer[4096];
        for (ssize_t got; (got = read(outFd_, buffer, sizeof buffer)) > 0;)
            out_.append(buffer, static_cast<std::size_t>(got));
        return out_;
    }

    // Sends bytes to its standard input.
    void Send(const std::string& bytes) {
        EXPECT_EQ(write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void Signal(int signal) { ASSERT_EQ(kill(pid_, signal), 0); }

    // Ends its input, reads the rest of its output and gives its exit status.
    int Wait() {
        close(in_);
        ReadAll();
        close(outFd_);
        int status = 0;
        EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(status)) << status;
        return WEXITSTATUS(status);
    }

    // Ends its input, reads the rest of its output and gives the signal that ended it (0 when
    // it exited).
    int WaitForSignal() {
        close(in_);
        ReadAll();
        close(outFd_);
        int status = 0;
        EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
        pid_ = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    // Like Wait, but gives up when the run has not ended within limit: it is then killed and
    // waited for, and the result is none.
    std::optional<int> WaitWithin(std::chrono::milliseconds limit) {
        close(in_);
        const auto until = std::chrono::steady_clock::now() + limit;
        auto remaining = [&until] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        };
        char buffer[4096];
        for (long left = remaining(); left > 0; left = remaining()) {
            pollfd readable{outFd_, POLLIN, 0};
            if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
            const ssize_t got = read(outFd_, buffer, sizeof buffer);
            if (got <= 0) break;
            out_.append(buffer, static_cast<std::size_t>(got));
        }
        close(outFd_);
        int status = 0;
        pid_t waited = waitpid(pid_, &status, WNOHANG);
        while (waited == 0 && remaining() > 0) {
            SleepBriefly(std::chrono::milliseconds(10));
            waited = waitpid(pid_, &status, WNOHANG);
        }
        const bool ended = waited == pid_;
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        if (!ended) return std::nullopt;
        EXPECT_TRUE(WIFEXITED(status)) << status;
        return WEXITSTATUS(status);
    }

    const std::string& out() const { return out_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int outFd_ = -1;
    std::string out_;
};

}  // namespace usrdef::testing
