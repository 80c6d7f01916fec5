// Temporary files for a new datafile, with and without a name, and the leftovers of runs that
// were killed.
#include "platform/posix/temporary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "text/text.h"

namespace usrdef::platform::posix {

namespace {

constexpr std::size_t kRandomLetters = 6;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kAttempts = 100;  // random names tried before giving up

// The host's name as a temporary name carries it: letters, digits, "-", "_" and "." kept, every
// other byte (a "/" above all) as "_".
std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    std::string host;
    for (const char* c = name; *c != '\0'; ++c) {
        const bool kept = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                          *c == '-' || *c == '_' || *c == '.';
        host += kept ? *c : '_';
    }
    return host;
}

std::string TemporaryName(std::string_view target, const std::string& host, std::random_device& random) {
    std::string name = "." + std::string(target) + "." + host + "." + std::to_string(getpid()) + ".";
    for (std::size_t i = 0; i < kRandomLetters; ++i) {
        name += kLetters[random() % kLetters.size()];
    }
    return name;
}

bool IsDigits(std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in a temporary name of this host for upperTarget, or none when name is no
// such name.
std::optional<pid_t> ProcessOf(const std::string& name, std::string_view upperTarget, const std::string& host) {
    const std::string prefix = "." + std::string(upperTarget) + ".";
    if (name.size() <= prefix.size() || text::UpperCased(std::string_view(name).substr(0, prefix.size())) != prefix) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t lastDot = rest.rfind('.');
    if (lastDot == std::string_view::npos || rest.size() - lastDot - 1 != kRandomLetters) {
        return std::nullopt;
    }
    rest = rest.substr(0, lastDot);
    const std::size_t pidDot = rest.rfind('.');
    if (pidDot == std::string_view::npos || rest.substr(0, pidDot) != host || !IsDigits(rest.substr(pidDot + 1))) {
        return std::nullopt;
    }
    const long long pid = std::stoll(std::string(rest.substr(pidDot + 1)));
    if (pid <= 0 || pid > 0x7FFFFFFF) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

// An unnamed file is linked in through its entry in /proc, which needs no privilege.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool CanLinkUnnamed() { return access("/proc/self/fd", X_OK) == 0; }

}  // namespace

std::optional<Temporary> CreateTemporary(const std::string& target, std::optional<mode_t> mode, bool withoutName) {
    // 0666 so that the umask gives the usual permissions; a replacing file gets its exactly.
    const mode_t requested = mode.value_or(0666);
    const auto finish = [&mode](Temporary temporary) -> std::optional<Temporary> {
        if (mode && fchmod(temporary.fd.get(), *mode) != 0) {
            const int error = errno;  // the reason the caller gives
            if (!temporary.unnamed) {
                unlink(temporary.name.c_str());
            }
            errno = error;
            return std::nullopt;
        }
        return temporary;
    };

    const std::string host = HostName();
    std::random_device random;
    if (withoutName && CanLinkUnnamed()) {
        // Fails where the file system cannot make unnamed files (EOPNOTSUPP, EISDIR on old
        // kernels): the named form below is tried then.
        UniqueFd fd(::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, requested));
        if (fd) {
            return finish(Temporary{std::move(fd), TemporaryName(target, host, random), true});
        }
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = TemporaryName(target, host, random);
        // O_EXCL: never an existing file.
        UniqueFd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, requested));
        if (fd) {
            return finish(Temporary{std::move(fd), std::move(name), false});
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string TemporaryNameFor(const std::string& target) {
    std::random_device random;
    return TemporaryName(target, HostName(), random);
}

bool LinkUnnamed(int fd, const std::string& name) {
    return linkat(AT_FDCWD, ProcPath(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool PutInPlace(const std::string& temporaryName, const std::string& target) {
    if (rename(temporaryName.c_str(), target.c_str()) != 0) {
        return false;
    }
    // The rename is on disk only when the directory is: a crash could otherwise bring the
    // previous file back.  A file system that cannot sync a directory says EINVAL.
    UniqueFd directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        return false;
    }
    return fsync(directory.get()) == 0 || errno == EINVAL;
}

void RemoveStaleTemporaries(std::string_view upperTarget) {
    const std::string host = HostName();
    std::vector<std::string> stale;
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.front() != '.') {
            continue;
        }
        const std::optional<pid_t> pid = ProcessOf(name, upperTarget, host);
        // EPERM: the process exists, under another user.
        if (pid && *pid != getpid() && kill(*pid, 0) != 0 && errno == ESRCH) {
            stale.push_back(name);
        }
    }
    closedir(directory);
    for (const std::string& name : stale) {
        struct stat st {};
        if (fstatat(AT_FDCWD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            unlink(name.c_str());
        }
    }
}

}  // namespace usrdef::platform::posix
