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
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/close_range.h>

#include "platform/posix/fd.h"
#include "platform/posix/signals.h"

// Judges program files, searches for a command, and runs and reaps a child process. The checks
// stack: a file's mode and owner, then its directory, then for a link its target as well; the
// command search hands back either a path to run or a reason. That path goes to startChild, the
// child id it fills in to waitForChild, and the wait status to failureOf, which puts it into
// words. Nothing is kept between calls.
extern char** environ;

namespace usrdef::platform::posix {

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// Whether group or others may put another file in place of path: its directory is writable
// by them without the sticky bit.
bool DirectoryOpenToOthers(const std::string& path) {
    struct stat directory {};
    if (stat(DirectoryOf(path).c_str(), &directory) != 0) {
        return true;  // what cannot be checked is not trusted
    }
    return (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (directory.st_mode & S_ISVTX) == 0;
}

}  // namespace

bool OthersCanChange(const std::string& path, const struct stat& st) {
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return true;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        return true;
    }
    return DirectoryOpenToOthers(path);
}

bool MayExecute(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0; }

namespace {

// A link found along PATH is judged by the file it leads to as well as by its own directory.
bool OthersCanChangeCommand(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        return true;
    }
    if (!S_ISLNK(link.st_mode)) {
        return OthersCanChange(path, link);
    }
    if (DirectoryOpenToOthers(path)) {
        return true;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return true;
    }
    const std::string target(resolved);
    std::free(resolved);
    struct stat st {};
    return stat(target.c_str(), &st) != 0 || OthersCanChange(target, st);
}

// Why a command that others can change is not run.
std::string Refusal(const std::string& path) { return path + ": others can change it"; }

}  // namespace

CommandCheck CheckCommand(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !MayExecute(path)) {
        return CommandCheck::Unusable;
    }
    return OthersCanChangeCommand(path) ? CommandCheck::Refused : CommandCheck::Usable;
}

CommandSearch FindCommand(const std::string& name, bool notFromCurrentDirectory) {
    if (name.find('/') != std::string::npos) {
        // Given by path: the same check as a command found on PATH.  A path that names no
        // runnable file is left to the start, which gives the reason.
        struct stat st {};
        if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && OthersCanChangeCommand(name)) {
            return {"", Refusal(name), {name}};
        }
        return {name, "", {}};
    }
    CommandSearch search;
    struct stat current {};
    const bool currentKnown = notFromCurrentDirectory && stat(".", &current) == 0;
    // Whether a PATH entry is the current directory under another name.
    auto isCurrent = [&](const std::string_view directory) {
        if (!notFromCurrentDirectory) {
            return false;
        }
        struct stat st {};
        if (!currentKnown || stat(std::string(directory).c_str(), &st) != 0) {
            return !currentKnown;  // what cannot be told apart from it is not searched
        }
        return st.st_dev == current.st_dev && st.st_ino == current.st_ino;
    };
    const char* pathVariable = std::getenv("PATH");
    std::string_view entries = pathVariable != nullptr ? pathVariable : "";
    while (true) {
        const std::size_t colon = entries.find(':');
        const std::string_view directory = entries.substr(0, colon);
        if (!directory.empty() && directory.front() == '/' && !isCurrent(directory)) {
            std::string candidate(directory);
            if (candidate.back() != '/') {
                candidate += '/';
            }
            candidate += name;
            switch (CheckCommand(candidate)) {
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
    search.reason = search.refused.empty() ? "command not found" : Refusal(search.refused.front());
    return search;
}

int StartChild(const std::string& path, const std::vector<std::string>& args, const ChildSetup& setup, pid_t& child) {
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

namespace {

// What a confined child reports through its pipe when it cannot go on: the step and errno.
enum class ConfinedStep : int { Confine = 1, Execute = 2 };
struct ConfinedFailure {
    ConfinedStep step;
    int error;
};

// The mount flags of the file system at path that a bind remount must keep: a remount
// replaces them all, and one that drops a flag the mount was made with may be refused.
bool KeptMountFlags(const char* path, unsigned long& flags) {
    struct statfs fs {};
    if (statfs(path, &fs) != 0) {
        return false;
    }
    const auto has = [&fs](long bit) {
        return (static_cast<unsigned long>(fs.f_flags) & static_cast<unsigned long>(bit)) != 0;
    };
    flags = 0;
    if (has(ST_RDONLY)) flags |= MS_RDONLY;
    if (has(ST_NOSUID)) flags |= MS_NOSUID;
    if (has(ST_NODEV)) flags |= MS_NODEV;
    if (has(ST_NOEXEC)) flags |= MS_NOEXEC;
    if (has(ST_NOATIME)) flags |= MS_NOATIME;
    if (has(ST_NODIRATIME)) flags |= MS_NODIRATIME;
    if (has(ST_RELATIME)) flags |= MS_RELATIME;
    return true;
}

// Writes text to a file of /proc; async-signal-safe.
bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

// The strings a confined child needs, made before the fork: after it, only async-signal-safe
// calls are made, as the parent may have threads.
struct ConfinedPlan {
    std::string uidMap;
    std::string gidMap;
    const std::vector<PrivateMount>* mounts;
};

// In the child: a mount namespace of its own with the private mounts, or errno.
int Confine(const ConfinedPlan& plan) {
    if (unshare(CLONE_NEWNS) != 0) {
        if (errno != EPERM) {
            return errno;
        }
        // A user who may not make a mount namespace may still own one through a user
        // namespace that maps only himself: he gains nothing he did not have.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", plan.uidMap) || !WriteProcFile("/proc/self/gid_map", plan.gidMap)) {
            return errno;
        }
    }
    // Nothing mounted here reaches the namespace we came from, or leaves the mounts there.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return errno;
    }
    for (const PrivateMount& private_mount : *plan.mounts) {
        const char* target = private_mount.target.c_str();
        unsigned long kept = 0;
        if (mount(private_mount.source.c_str(), target, nullptr, MS_BIND, nullptr) != 0 ||
            !KeptMountFlags(target, kept) ||
            mount(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | MS_NOSYMFOLLOW | kept, nullptr) != 0) {
            return errno;
        }
        struct stat st {};
        if (stat(target, &st) != 0) {
            return errno;
        }
        if (st.st_dev != private_mount.dev || st.st_ino != private_mount.ino) {
            return ESTALE;  // the name led elsewhere by the time of the mount
        }
    }
    return 0;
}

[[noreturn]] void FailConfined(int pipe, ConfinedStep step, int error) {
    const ConfinedFailure failure{step, error};
    [[maybe_unused]] const ssize_t written = ::write(pipe, &failure, sizeof failure);
    _exit(127);
}

}  // namespace

int StartConfinedChild(const std::string& path, const std::vector<std::string>& args, const ChildSetup& setup,
                       const std::vector<PrivateMount>& mounts, pid_t& child, bool& confinementFailed) {
    confinementFailed = false;
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const ConfinedPlan plan{std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1\n",
                            std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1\n", &mounts};

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    // No signal handler of ours may run in the child: every signal waits until the child has
    // set its dispositions, and the parent's mask is put back after the fork.
    sigset_t all;
    sigfillset(&all);
    sigset_t saved;
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int number = 1; number < NSIG; ++number) {
            struct sigaction action {};
            if (sigaction(number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
                action.sa_handler != SIG_DFL) {
                action.sa_handler = SIG_DFL;
                action.sa_flags = 0;
                sigaction(number, &action, nullptr);
            }
        }
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        for (const int number : {SIGINT, SIGQUIT, SIGPIPE}) {
            sigaction(number, &standard, nullptr);
        }
        if (setup.standardInput >= 0 && dup2(setup.standardInput, STDIN_FILENO) < 0) {
            FailConfined(report[1], ConfinedStep::Execute, errno);
        }
        if (setup.outputToError && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            FailConfined(report[1], ConfinedStep::Execute, errno);
        }
        if (setup.ownProcessGroup) {
            setpgid(0, 0);
        }
        // Descriptors inherited from our own parent are not the child's business either; the
        // report pipe closes with the program's start.
        if (syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            FailConfined(report[1], ConfinedStep::Execute, errno);
        }
        if (const int error = Confine(plan); error != 0) {
            FailConfined(report[1], ConfinedStep::Confine, error);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(path.c_str(), argv.data(), environ);
        FailConfined(report[1], ConfinedStep::Execute, errno);
    }
    const int forkError = pid < 0 ? errno : 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return forkError;
    }
    ConfinedFailure failure{};
    const ssize_t got = RetryInterrupted([&] { return ::read(report[0], &failure, sizeof failure); });
    const int readError = got < 0 ? errno : EPIPE;
    ::close(report[0]);
    if (got == 0) {
        child = pid;
        return 0;
    }
    WaitForChild(pid);
    if (got != static_cast<ssize_t>(sizeof failure)) {
        return readError;
    }
    confinementFailed = failure.step == ConfinedStep::Confine;
    return failure.error;
}

int WaitForChild(pid_t child) {
    int status = 0;
    return RetryInterrupted([&] { return waitpid(child, &status, 0); }) < 0 ? -1 : status;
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
UniqueFd ChildEndDescriptor(pid_t child) {
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
#else
    static_cast<void>(child);
    return UniqueFd();
#endif
}

// Sends signal to the child's process group, or to the child alone when it left its group.
void SignalGroup(pid_t child, int signal) {
    if (kill(-child, signal) != 0) {
        kill(child, signal);
    }
}

}  // namespace

int WaitForChildGroup(pid_t child) {
    using Clock = std::chrono::steady_clock;
    const UniqueFd ended = ChildEndDescriptor(child);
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
        if (!killAt && PendingInterrupt() != 0) {
            SignalGroup(child, SIGTERM);
            killAt = Clock::now() + kTerminateGrace;
        }
        if (killAt && !killed && Clock::now() >= *killAt) {
            SignalGroup(child, SIGKILL);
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

std::string FailureOf(int waitStatus) {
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
