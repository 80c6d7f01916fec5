// The shared directory.  Every user can usually write to it, so a file is opened only as the
// regular file its name stands for: no links followed, no FIFO waited on, no device used.  The
// listing, the open file, the journal and the new file each have a file of their own.
#include "platform/posix/directory.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/fd.h"
#include "platform/posix/journal.h"
#include "platform/posix/listing.h"
#include "platform/posix/new_file.h"
#include "platform/posix/open_file.h"
#include "platform/posix/temporary.h"

namespace usrdef::platform::posix {

namespace {

// The process's umask.  It can be read only by setting it, so it is set back at once; the
// read-ahead's workers only open existing files, so no file is made under the other one.
mode_t ProcessUmask() {
    const mode_t current = umask(0);
    umask(current);
    return current;
}

// The reason an entry that is no regular file is not used: a directory is the one kind the
// system has a reason for (what writing to it says); other kinds have none.
int NotRegularError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : 0; }

// What a file made under upperName takes the place of: the stored name and permissions of the
// entry found as upperName, or upperName itself and none where there is no such entry.  It
// fails where the entry is there but no regular file, and where its name is none the
// directory may be asked for (0).
struct Replaced {
    std::string target;
    std::optional<mode_t> mode;
};
Result<Replaced> ReplacedEntry(std::string_view upperName) {
    const std::optional<std::string> existing = FindEntry(upperName);
    if (!existing) {
        if (!IsEntryName(std::string(upperName))) return Failure{};
        return Replaced{std::string(upperName), std::nullopt};
    }
    struct stat st {};
    if (fstatat(AT_FDCWD, existing->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Failure{errno};
    }
    if (!S_ISREG(st.st_mode)) {
        return Failure{NotRegularError(st.st_mode)};
    }
    if (!IsEntryName(*existing)) return Failure{};
    return Replaced{*existing, st.st_mode & 0777};
}

// A decimal number of at most `most`, a larger one counting as `most`; none for anything else.
std::optional<std::size_t> BoundedNumber(std::string_view text, std::size_t most) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::size_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = std::min(number * 10 + static_cast<std::size_t>(c - '0'), most);
    }
    return number;
}

}  // namespace

ReadAheadSetting ParseReadAheadSetting(const char* value) {
    ReadAheadSetting setting;
    setting.files = kDefaultReadAhead;
    if (value == nullptr) {
        return setting;
    }
    const std::string_view text = value;
    const std::size_t slash = text.find('/');
    constexpr std::size_t kMostMicroseconds = 1000 * 1000;
    const std::optional<std::size_t> files = BoundedNumber(text.substr(0, slash), kMostReadAhead);
    const std::optional<std::size_t> slow =
        slash == std::string_view::npos ? std::optional<std::size_t>(static_cast<std::size_t>(setting.slowOpen.count()))
                                        : BoundedNumber(text.substr(slash + 1), kMostMicroseconds);
    if (files && slow) {
        setting.files = *files;
        setting.slowOpen = std::chrono::microseconds(static_cast<std::int64_t>(*slow));
    }
    return setting;
}

ReadAheadSetting PosixDirectory::readAhead() {
    ReadAheadSetting setting = readAhead_;
    struct rlimit limit {};
    // The descriptors the run holds besides its setup files, kept out of the share: the standard
    // streams, the lock, the undo file and its directory, the datafile, the listings, the printer
    // and the file the loop works on, with room to spare.  Where the limit leaves no share, no
    // file is read ahead, and the run does what it does without reading ahead.
    constexpr rlim_t kKept = 16;
    constexpr rlim_t kShare = 8;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t share = limit.rlim_cur > kKept ? (limit.rlim_cur - kKept) / kShare : 0;
        setting.files = std::min(setting.files, static_cast<std::size_t>(share));
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) setting.processors = static_cast<std::size_t>(CPU_COUNT(&cpus));
    return setting;
}

Result<std::unique_ptr<File>> PosixDirectory::open(const std::string& storedName, bool forUpdate) {
    if (!IsEntryName(storedName)) {
        return Failure{};
    }
    const int access = forUpdate ? O_RDWR : O_RDONLY;
    UniqueFd fd(::open(storedName.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        return Failure{errno};
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        return Failure{errno};
    }
    if (!S_ISREG(st.st_mode)) {
        return Failure{NotRegularError(st.st_mode)};
    }
    // A file nobody may write is marked read-only, as DOS would have it: not opened for
    // update even by the superuser, whom the permission bits do not stop.  Its reason is the
    // one an open for writing gives where the bits do stop it.
    if (forUpdate && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return Failure{EACCES};
    }
    return std::make_unique<PosixFile>(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

Result<std::unique_ptr<NewFile>> PosixDirectory::create(std::string_view upperName) {
    Result<Replaced> replaced = ReplacedEntry(upperName);
    if (!replaced) {
        return Failure{replaced.error()};
    }
    RemoveStaleTemporaries(upperName);
    // A replacing file keeps the permissions of the one it replaces, a new one gets the usual
    // ones, 0666 less the umask; neither lets group or others write.  Set on the open file, so
    // that a default ACL of the directory cannot add them back.
    const mode_t mode = replaced->mode.value_or(mode_t{0666} & ~ProcessUmask()) & ~kOthersWrite;
    std::optional<Temporary> temporary = CreateTemporary(replaced->target, mode);
    if (!temporary) {
        return Failure{errno};
    }
    return MakeNewFile(std::move(*temporary), std::move(replaced->target));
}

Result<std::unique_ptr<Journal>> PosixDirectory::startJournal(std::string_view upperName) {
    Result<Replaced> replaced = ReplacedEntry(upperName);
    if (!replaced) {
        return Failure{replaced.error()};
    }
    RemoveStaleTemporaries(upperName);
    UniqueFd directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        return Failure{errno};
    }
    // Only its owner may change it: what it holds is written back into the setup files.
    std::optional<Temporary> temporary = CreateTemporary(replaced->target, 0644);
    if (!temporary) {
        return Failure{errno};
    }
    return MakeJournal(std::move(*temporary), std::move(replaced->target), std::move(directory));
}

Status PosixDirectory::remove(const std::string& storedName) {
    if (!IsEntryName(storedName)) {
        return Failure{};
    }
    if (unlink(storedName.c_str()) != 0) {
        return Failure{errno};
    }
    return {};
}

// The entry is looked at without following a link just before it goes.  Any user who can
// write the directory may remove its entries anyway; what this keeps from happening is the
// program removing, as its own, a file it never read.
void PosixDirectory::removeIfSame(const std::string& storedName, const FileIdentity& identity) {
    struct stat st {};
    if (!IsEntryName(storedName) || fstatat(AT_FDCWD, storedName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<std::uint64_t>(st.st_dev) != identity.device ||
        static_cast<std::uint64_t>(st.st_ino) != identity.inode) {
        return;
    }
    unlink(storedName.c_str());
}

}  // namespace usrdef::platform::posix
