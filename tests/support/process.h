// Runs a program as a child process for end-to-end tests: arguments, working directory,
// standard input from given bytes or /dev/null, environment overrides, standard output and
// standard error captured apart, and a deadline after which the child's process group is killed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace usrdef::testing {

struct ChildRequest {
    std::vector<std::string> args;     // args[0] is the program's path
    std::string workingDirectory;      // empty: the test's own
    std::optional<std::string> input;  // bytes on a pipe; none: /dev/null
    // Variables set (a value) or removed (none) on top of the inherited environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::chrono::milliseconds deadline{20000};
    // Descriptors among 0, 1 and 2 that the child starts with closed.
    std::vector<int> closed{};
    // A descriptor of the test's own (a terminal, /dev/full, a pipe nobody reads) to be the
    // child's standard output instead of the captured pipe; out then stays empty.
    int standardOutput = -1;
    // The umask the child starts with; none: the test's own.
    std::optional<mode_t> umask{};
    // When not 0: the most descriptors the child may hold (RLIMIT_NOFILE, soft and hard).
    unsigned long openFiles = 0;
};

struct ProcessResult {
    int exitStatus = -1;     // the status the program ended with, -1 when a signal ended it
    int termSignal = 0;      // the signal that ended it, or 0
    bool timedOut = false;   // the deadline passed and the child was killed
    std::string out;         // standard output
    std::string err;         // standard error
    std::string startError;  // why the child could not be started, empty when it was

    // What the child used: its largest resident set (ru_maxrss), and the time from its start
    // until it was waited for.
    long peakMemoryKilobytes = 0;
    std::chrono::milliseconds elapsed{};
};

ProcessResult RunProcess(const ChildRequest& request);

// Polls condition every few milliseconds until it holds or the deadline passes; returns
// whether it held.
template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds deadline);

void SleepBriefly(std::chrono::milliseconds pause);

template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        SleepBriefly(std::chrono::milliseconds(20));
    }
}

}  // namespace usrdef::testing
