// Finding, starting and waiting for child programs.
#include "platform/posix/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/fd.h"
#include "platform/posix/signals.h"

extern char** environ;

namespace usrdef::platform::posix {

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// Whether group or others may put another file in place of path: its directory is writable
// by them without the sticky bit.
bool directoryOpenToOthers(const std::string& path) {
    struct stat directory {};
    if (stat(directoryOf(path).c_str(), &directory) != 0) {
        return true;  // what cannot be checked is not trusted
    }
    return (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (directory.st_mode & S_ISVTX) == 0;
}

}  // namespace

bool othersCanChange(const std::string& path, const struct stat& st) {
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return true;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        return true;
    }
    return directoryOpenToOthers(path);
}

bool mayExecute(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0; }

namespace {

// A link found along PATH is judged by the file it leads to as well as by its own directory.
bool othersCanChangeCommand(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        return true;
    }
    if (!S_ISLNK(link.st_mode)) {
        return othersCanChange(path, link);
    }
    if (directoryOpenToOthers(path)) {
        return true;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return true;
    }
    const std::string target(resolved);
    std::free(resolved);
    struct stat st {};
    return stat(target.c_str(), &st) != 0 || othersCanChange(target, st);
}

// Why a command that others can change is not run.
std::string refusal(const std::string& path) { return path + ": others can change it"; }

}  // namespace

CommandCheck checkCommand(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !mayExecute(path)) {
        return CommandCheck::Unusable;
    }
    return othersCanChangeCommand(path) ? CommandCheck::Refused : CommandCheck::Usable;
}

CommandSearch findCommand(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        // Given by path: the same check as a command found on PATH.  A path that names no
        // runnable file is left to the start, which gives the reason.
        struct stat st {};
        if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && othersCanChangeCommand(name)) {
            return {"", refusal(name), {name}};
        }
        return {name, "", {}};
    }
    CommandSearch search;
    const char* pathVariable = std::getenv("PATH");
    std::string_view entries = pathVariable != nullptr ? pathVariable : "";
    while (true) {
        const std::size_t colon = entries.find(':');
        const std::string_view directory = entries.substr(0, colon);
        if (!directory.empty() && directory.front() == '/') {
            std::string candidate(directory);
            if (candidate.back() != '/') {
                candidate += '/';
            }
            candidate += name;
            switch (checkCommand(candidate)) {
                case CommandCheck::Usable: search.path = candidate; return search;
                case CommandCheck::Refused: search.refused.push_back(candidate); break;
                case CommandCheck::Unusable: break;
            }
        }
        if (colon == std::string_view::npos) {
            break;
        }
        entries.remove_prefix(colon + 1);
    }
    search.reason = search.refused.empty() ? "command not found" : refusal(search.refused.front());
    return search;
}

int startChild(const std::string& path, const std::vector<std::string>& args, const ChildSetup& setup, pid_t& child) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.standardInput >= 0) {
        posix_spawn_file_actions_adddup2(&actions, setup.standardInput, STDIN_FILENO);
    }
    if (setup.outputToError) {
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors inherited from our own parent are not the child's business either.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    if (setup.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);

    const int error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

int waitForChild(pid_t child) {
    int status = 0;
    return retryInterrupted([&] { return waitpid(child, &status, 0); }) < 0 ? -1 : status;
}

namespace {

// How long a child group sent SIGTERM may take to end before it is sent SIGKILL: a print
// command that ignores SIGTERM must not hold an interrupted run.
constexpr std::chrono::milliseconds kTerminateGrace{5000};

// Where the system gives no descriptor for a child's end, how often a wait looks whether it
// has ended.
constexpr std::chrono::milliseconds kExitCheckInterval{50};

// A descriptor that becomes readable when the child ends (close-on-exec), or none where the
// system has none.
UniqueFd childEndDescriptor(pid_t child) {
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
#else
    static_cast<void>(child);
    return UniqueFd();
#endif
}

// Sends signal to the child's process group, or to the child alone when it left its group.
void signalGroup(pid_t child, int signal) {
    if (kill(-child, signal) != 0) {
        kill(child, signal);
    }
}

}  // namespace

int waitForChildGroup(pid_t child) {
    using Clock = std::chrono::steady_clock;
    const UniqueFd ended = childEndDescriptor(child);
    const InterruptsHeld held;
    std::optional<Clock::time_point> killAt;  // once SIGTERM was sent
    bool killed = false;
    for (;;) {
        int status = 0;
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) {
            return status;
        }
        if (waited < 0 && errno != EINTR) {
            return -1;
        }
        if (!killAt && pendingInterrupt() != 0) {
            signalGroup(child, SIGTERM);
            killAt = Clock::now() + kTerminateGrace;
        }
        if (killAt && !killed && Clock::now() >= *killAt) {
            signalGroup(child, SIGKILL);
            killed = true;
        }
        // Until the child ends, a signal arrives, or the grace after SIGTERM is over.
        std::optional<std::chrono::nanoseconds> timeout;
        if (!ended) {
            timeout = kExitCheckInterval;
        }
        if (killAt && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*killAt - Clock::now());
            timeout = timeout ? std::min(*timeout, left) : left;
        }
        struct timespec pause {};
        if (timeout) {
            const auto span = std::max(*timeout, std::chrono::nanoseconds(0));
            pause.tv_sec = static_cast<time_t>(span.count() / 1000000000);
            pause.tv_nsec = static_cast<long>(span.count() % 1000000000);
        }
        pollfd readable{ended.get(), POLLIN, 0};
        ppoll(ended ? &readable : nullptr, ended ? 1 : 0, timeout ? &pause : nullptr, held.waitMask());
    }
}

std::string failureOf(int waitStatus) {
    if (waitStatus < 0) {
        return "lost track of it";
    }
    if (WIFEXITED(waitStatus)) {
        const int status = WEXITSTATUS(waitStatus);
        return status == 0 ? "" : "exited with status " + std::to_string(status);
    }
    if (WIFSIGNALED(waitStatus)) {
        return "killed by signal " + std::to_string(WTERMSIG(waitStatus));
    }
    return "";
}

}  // namespace usrdef::platform::posix
