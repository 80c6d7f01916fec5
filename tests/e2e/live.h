// A usrdef run that the test talks to while it runs: its standard input and output are pipes
// of the test, so the test can wait for a line, send a key or a signal, and then read the rest.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace usrdef::testing {

class LiveRun {
public:
    // Starts usrdef with args in dir, printing to the printer file of dir.
    LiveRun(const TempDir& dir, const std::vector<std::string>& args) {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> strings{USRDEF_BINARY};
        strings.insert(strings.end(), args.begin(), args.end());
        std::string printer = "USRDEF_PRINTER=" + dir.file(kPrinterFile);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            std::vector<char*> argv;
            for (std::string& s : strings) argv.push_back(s.data());
            argv.push_back(nullptr);
            putenv(printer.data());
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

    const std::string& out() const { return out_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int outFd_ = -1;
    std::string out_;
};

}  // namespace usrdef::testing
