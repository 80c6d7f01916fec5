// The shared directory.  Every user can usually write to it, so a file is opened only as the
// regular file its name stands for: no links followed, no FIFO waited on, no device used.
#include "platform/posix/directory.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <functional>
#include <limits>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/fd.h"
#include "platform/posix/temporary.h"
#include "platform/setup_files.h"
#include "text/text.h"

namespace usrdef::platform::posix {

namespace {

// Calls visit(name, type) for each entry of the current directory but "." and "..", with its
// kind as the directory reports it (DT_UNKNOWN where the file system does not say).  Nothing
// is kept: a large directory costs no memory.
template <typename Visit>
void forEachEntry(Visit&& visit) {
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            visit(name, entry->d_type);
        }
    }
    closedir(directory);
}

// A name the directory may be asked for: one entry of it, never a path.
bool isEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool isRegularEntry(std::string_view name) {
    const std::string path(name);
    struct stat st {};
    return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The write bits the program's own new files never have, whatever the umask: what they hold
// says which setup files are written, and with what.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// The process's umask.  It can be read only by setting it, so it is set back at once; the
// read-ahead's workers only open existing files, so no file is made under the other one.
mode_t processUmask() {
    const mode_t current = umask(0);
    umask(current);
    return current;
}

// The reason an entry that is no regular file is not used: a directory is the one kind the
// system has a reason for (what writing to it says); other kinds have none.
int notRegularError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : 0; }

// Whether someone besides the user running the program and root could have written the file
// of st: it is writable by group or others, owned by another user, or no regular file.  (The
// directory itself is usually open to every user; a file put there by another user has that
// user as its owner.)
bool writableByOthers(const struct stat& st) {
    return !S_ISREG(st.st_mode) || (st.st_mode & kOthersWrite) != 0 || (st.st_uid != geteuid() && st.st_uid != 0);
}

bool endsInSet(std::string_view name) {
    return name.size() > 4 && text::UpperCased(name.substr(name.size() - 4)) == ".SET";
}

// A regular file read and written at the positions the caller gives (pread and pwrite).
class PosixFile final : public File {
public:
    // size: the file's size when it was opened, while nothing has been written to it.
    explicit PosixFile(UniqueFd fd, std::optional<std::uint64_t> size = std::nullopt)
        : fd_(std::move(fd)), size_(size) {}

    std::ptrdiff_t readAt(std::uint64_t position, std::span<std::uint8_t> out) override {
        error_ = 0;
        if (!reachable(position, out.size())) {
            return -1;
        }
        std::size_t filled = 0;
        while (filled < out.size()) {
            const ssize_t got = retryInterrupted([&] {
                return ::pread(fd_.get(), out.data() + filled, out.size() - filled,
                               static_cast<off_t>(position + filled));
            });
            if (got < 0) {
                error_ = errno;
                return -1;
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        return static_cast<std::ptrdiff_t>(filled);
    }

    bool writeAt(std::uint64_t position, std::span<const std::uint8_t> bytes) override {
        error_ = 0;
        if (!reachable(position, bytes.size())) {
            return false;
        }
        size_.reset();  // asked again after a write
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = retryInterrupted([&] {
                return ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(position + done));
            });
            if (put < 0) {
                error_ = errno;
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
        return true;
    }

    std::optional<FileStamp> stamp() override {
        struct stat st {};
        if (fstat(fd_.get(), &st) != 0) {
            return std::nullopt;
        }
        size_ = static_cast<std::uint64_t>(st.st_size);  // the size now, as size() gives it
        constexpr std::int64_t kNanoseconds = 1000000000;
        return FileStamp{static_cast<std::uint64_t>(st.st_size),
                         std::int64_t{st.st_mtim.tv_sec} * kNanoseconds + st.st_mtim.tv_nsec,
                         std::int64_t{st.st_ctim.tv_sec} * kNanoseconds + st.st_ctim.tv_nsec};
    }

    std::optional<FileIdentity> identity() override {
        error_ = 0;
        struct stat st {};
        if (fstat(fd_.get(), &st) != 0) {
            error_ = errno;
            return std::nullopt;
        }
        return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                            writableByOthers(st)};
    }

    std::optional<std::uint64_t> size() override {
        error_ = 0;
        if (!size_) {
            struct stat st {};
            if (fstat(fd_.get(), &st) != 0) {
                error_ = errno;
                return std::nullopt;
            }
            size_ = static_cast<std::uint64_t>(st.st_size);
        }
        return size_;
    }

    bool truncate(std::uint64_t size) override {
        error_ = 0;
        if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return false;
        }
        size_.reset();
        return succeeded(retryInterrupted([&] { return ::ftruncate(fd_.get(), static_cast<off_t>(size)); }) == 0);
    }

    bool sync() override {
        error_ = 0;
        return succeeded(fsync(fd_.get()) == 0);
    }

    bool close() override {
        error_ = 0;
        return !fd_ || succeeded(fd_.reset());
    }

    int lastError() const override { return error_; }

    int descriptor() const { return fd_.get(); }

private:
    // True when every byte of [position, position + length) has an off_t position: a range
    // past that is refused, never wrapped.
    static bool reachable(std::uint64_t position, std::size_t length) {
        constexpr auto kMaxPosition = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
        return length <= kMaxPosition && position <= kMaxPosition - length;
    }

    // Keeps the reason of a call that failed.
    bool succeeded(bool done) {
        if (!done) {
            error_ = errno;
        }
        return done;
    }

    UniqueFd fd_;
    std::optional<std::uint64_t> size_;
    int error_ = 0;  // of the last call
};

// The stored name of the entry whose name upper-cases to upperName: the first in byte order.
std::optional<std::string> findEntry(std::string_view upperName) {
    std::optional<std::string> found;
    forEachEntry([&](std::string_view name, unsigned char) {
        if (name.size() == upperName.size() && text::UpperCased(name) == upperName && (!found || name < *found)) {
            found = std::string(name);
        }
    });
    return found;
}

// What a file made under upperName takes the place of: the stored name and permissions of the
// entry found as upperName, or upperName itself and none where there is no such entry.  None,
// with its reason in error, where the entry is there but no regular file.
struct Replaced {
    std::string target;
    std::optional<mode_t> mode;
};
std::optional<Replaced> replacedEntry(std::string_view upperName, int& error) {
    const std::optional<std::string> existing = findEntry(upperName);
    if (!existing) return Replaced{std::string(upperName), std::nullopt};
    struct stat st {};
    if (fstatat(AT_FDCWD, existing->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = notRegularError(st.st_mode);
        return std::nullopt;
    }
    return Replaced{*existing, st.st_mode & 0777};
}

// Gives the regular file `stored` a second name, the entry found as backupUpper (or made as
// that name) replacing what had it: a new link when the file system has them, so that
// `stored` is there throughout, else a rename.  The backup's own entry must be a regular file.
bool keepUnder(const std::string& stored, const std::string& backupUpper) {
    std::string backup = backupUpper;
    if (const std::optional<std::string> existing = findEntry(backupUpper)) {
        if (!isRegularEntry(*existing)) {
            return false;
        }
        backup = *existing;
    }
    if (!isEntryName(backup)) {
        return false;
    }
    // Linked under a temporary name of its own first, then renamed over the backup: an older
    // backup is replaced in one step, and a run killed in between leaves a name that tells its
    // host and process, which a later run removes.
    constexpr int kLinkAttempts = 100;  // random names tried before giving up
    for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
        const std::string linked = temporaryNameFor(backup);
        if (link(stored.c_str(), linked.c_str()) == 0) {
            if (rename(linked.c_str(), backup.c_str()) == 0) {
                return true;
            }
            unlink(linked.c_str());
            return false;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK &&
        errno != ENOSYS) {
        return false;
    }
    return rename(stored.c_str(), backup.c_str()) == 0;
}

// The journal's file: a temporary file until its first sync puts it in place.  It holds the
// directory open from the start, so that the sync of the directory that makes the rename
// durable needs no descriptor when the run holds many.
class PosixJournal final : public Journal {
public:
    PosixJournal(Temporary temporary, std::string target, UniqueFd directory)
        : file_(std::move(temporary.fd)),
          temporary_(std::move(temporary.name)),
          unnamed_(temporary.unnamed),
          target_(std::move(target)),
          directory_(std::move(directory)) {}
    ~PosixJournal() override {
        if (!placed_ && !unnamed_) {
            unlink(temporary_.c_str());
        }
    }

    bool append(std::span<const std::uint8_t> bytes) override {
        error_ = 0;
        if (dirty_) {
            if (!file_.truncate(durable_)) {
                error_ = file_.lastError();
                return false;
            }
            end_ = durable_;
            dirty_ = false;
        }
        if (!file_.writeAt(end_, bytes)) {
            error_ = file_.lastError();
            dirty_ = true;
            return false;
        }
        end_ += bytes.size();
        return true;
    }

    bool sync() override {
        if (dirty_) {
            return false;  // the reason is the failed append's
        }
        error_ = 0;
        if (!file_.sync()) {
            error_ = file_.lastError();
            dirty_ = true;
            return false;
        }
        if (!place()) {
            error_ = errno;
            dirty_ = true;
            return false;
        }
        durable_ = end_;
        return true;
    }

    int lastError() const override { return error_; }

private:
    // Puts the file in place of the previous one, once, and makes that durable.
    bool place() {
        if (!placed_) {
            if (unnamed_) {
                if (!linkUnnamed(file_.descriptor(), temporary_)) {
                    return false;
                }
                unnamed_ = false;
            }
            if (rename(temporary_.c_str(), target_.c_str()) != 0) {
                return false;
            }
            placed_ = true;
            directorySynced_ = false;
        }
        // A file system that cannot sync a directory says EINVAL.
        if (!directorySynced_) {
            directorySynced_ = fsync(directory_.get()) == 0 || errno == EINVAL;
        }
        return directorySynced_;
    }

    PosixFile file_;
    std::string temporary_;
    bool unnamed_;
    std::string target_;
    UniqueFd directory_;
    bool placed_ = false;
    bool directorySynced_ = false;
    int error_ = 0;              // of the last append or sync that failed
    bool dirty_ = false;         // bytes past durable_ may be damaged: cut them off first
    std::uint64_t durable_ = 0;  // what the last good sync made durable
    std::uint64_t end_ = 0;      // what was appended
};

// Written to a temporary file (see temporary.h), which gets its temporary name only when whole
// where the file system allows, and renamed over the target.  Writes that follow each other
// are gathered and sent in large pieces.
class PosixNewFile final : public NewFile {
public:
    PosixNewFile(Temporary temporary, std::string target)
        : file_(std::move(temporary.fd)),
          temporary_(std::move(temporary.name)),
          unnamed_(temporary.unnamed),
          target_(std::move(target)) {
        pending_.reserve(kPendingLimit);
    }
    ~PosixNewFile() override {
        if (state_ == State::Writing) {
            file_.close();
            removeTemporary();
        }
    }

    std::ptrdiff_t readAt(std::uint64_t position, std::span<std::uint8_t> out) override {
        return flush() ? file_.readAt(position, out) : -1;
    }
    bool writeAt(std::uint64_t position, std::span<const std::uint8_t> bytes) override {
        if (failed_) return false;
        if (position != pendingAt_ + pending_.size()) {
            if (!flush()) return false;
            pendingAt_ = position;
        }
        // What is gathered goes first when these bytes would not fit, so that the buffer keeps
        // its one allocation.
        if (!pending_.empty() && pending_.size() + bytes.size() > kPendingLimit && !flush()) return false;
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        return pending_.size() < kPendingLimit || flush();
    }
    std::optional<std::uint64_t> size() override {
        if (!flush()) return std::nullopt;
        return file_.size();
    }
    std::optional<FileIdentity> identity() override { return file_.identity(); }
    bool truncate(std::uint64_t size) override { return flush() && file_.truncate(size); }
    bool sync() override { return flush() && file_.sync(); }
    void keepPrevious(std::string_view backupUpperName) override { backup_ = std::string(backupUpperName); }
    // The reason of the first failure that keeps the file from being whole, else the last call's.
    int lastError() const override { return error_ != 0 ? error_ : file_.lastError(); }

    // The data reaches the disk before the file gets a name and before the close, so that the
    // rename cannot put a file in place whose bytes a crash would lose.
    bool close() override {
        if (closed_) {
            return true;
        }
        closed_ = true;
        const bool flushed = flush();
        const bool synced = fsync(file_.descriptor()) == 0;
        if (!synced) keepReason(errno);
        const bool named = flushed && synced && nameUnnamed();
        if (flushed && synced && !named) keepReason(errno);
        const bool closedWell = file_.close();
        if (!closedWell) keepReason(file_.lastError());
        whole_ = named && closedWell;
        return whole_;
    }

    bool commit() override {
        if (state_ != State::Writing) {
            return state_ == State::Committed;
        }
        close();
        errno = 0;
        if (whole_ && keptPrevious() && putInPlace(temporary_, target_)) {
            state_ = State::Committed;
            return true;
        }
        if (whole_) keepReason(errno);
        removeTemporary();
        state_ = State::Failed;
        return false;
    }

private:
    static constexpr std::size_t kPendingLimit = 64 * 1024;

    // Gives the file the new one replaces its backup name too, when it is to be kept.  The
    // second names that killed runs left for the backup go first, whether or not there is a
    // file to keep now.
    bool keptPrevious() {
        if (!backup_) {
            return true;
        }
        removeStaleTemporaries(*backup_);
        if (!isRegularEntry(target_)) {
            return true;
        }
        return keepUnder(target_, *backup_);
    }

    // Links an unnamed file in under its temporary name.
    bool nameUnnamed() {
        if (!unnamed_) {
            return true;
        }
        unnamed_ = !linkUnnamed(file_.descriptor(), temporary_);
        return !unnamed_;
    }

    // An unnamed file vanishes with its descriptor; a named one must be removed.
    void removeTemporary() {
        if (!unnamed_) {
            unlink(temporary_.c_str());
        }
    }

    void keepReason(int error) {
        if (error_ == 0) error_ = error;
    }

    // Sends the gathered writes; a failure is remembered, so that the file is never whole.
    bool flush() {
        if (!failed_ && !pending_.empty()) {
            failed_ = !file_.writeAt(pendingAt_, pending_);
            if (failed_) keepReason(file_.lastError());
        }
        pendingAt_ += pending_.size();
        pending_.clear();
        return !failed_;
    }

    enum class State { Writing, Committed, Failed };

    PosixFile file_;
    std::string temporary_;
    bool unnamed_;  // no entry yet: made with O_TMPFILE and not linked in
    std::string target_;
    std::optional<std::string> backup_;  // keepPrevious: the upper-cased name to keep it under
    std::vector<std::uint8_t> pending_;
    std::uint64_t pendingAt_ = 0;  // where the gathered writes go
    State state_ = State::Writing;
    bool closed_ = false;
    bool failed_ = false;
    bool whole_ = false;  // written, synced and closed without error
    int error_ = 0;       // the reason of the first failure
};

}  // namespace

namespace {

// A decimal number of at most `most`, a larger one counting as `most`; none for anything else.
std::optional<std::size_t> boundedNumber(std::string_view text, std::size_t most) {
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

ReadAheadSetting readAheadSetting(const char* value) {
    ReadAheadSetting setting;
    setting.files = kDefaultReadAhead;
    if (value == nullptr) {
        return setting;
    }
    const std::string_view text = value;
    const std::size_t slash = text.find('/');
    constexpr std::size_t kMostMicroseconds = 1000 * 1000;
    const std::optional<std::size_t> files = boundedNumber(text.substr(0, slash), kMostReadAhead);
    const std::optional<std::size_t> slow =
        slash == std::string_view::npos ? std::optional<std::size_t>(static_cast<std::size_t>(setting.slowOpen.count()))
                                        : boundedNumber(text.substr(slash + 1), kMostMicroseconds);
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

std::chrono::microseconds PosixDirectory::threadTime() {
    struct timespec now {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_nsec / 1000);
}

std::unique_ptr<Worker> PosixDirectory::startWorker(std::function<void()> work) {
    // The thread starts with every signal blocked, so that SIGINT, SIGTERM and SIGHUP reach the
    // main thread, which finishes its file and stops, and never cut a worker's call short.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::unique_ptr<Worker> worker = Directory::startWorker(std::move(work));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return worker;
}

std::unique_ptr<SetupFileList> PosixDirectory::setupFiles() {
    return std::make_unique<SortedSetupFiles>([](const std::function<void(std::string_view)>& visit) {
        forEachEntry([&visit](std::string_view name, unsigned char type) {
            // The name is looked at first: a stat only where the file system does not say.
            if (isSetupFileName(name) && (type == DT_REG || (type == DT_UNKNOWN && isRegularEntry(name)))) {
                visit(name);
            }
        });
    });
}

// Walks the directory once on its own and keeps only the few entries it names, so that it
// holds no listing of the whole directory.
std::vector<PassedOverEntry> PosixDirectory::passedOver() {
    std::vector<PassedOverEntry> passed;
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return passed;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.' || !endsInSet(name)) {
            continue;
        }
        const char* why = nullptr;
        bool isDirectory = false;
        if (!isPlainDosName(name)) {
            why = kNotPlainName;
        } else if (entry->d_type == DT_LNK) {
            why = kSymbolicLink;
        } else if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(dirfd(directory), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // gone since the listing
            }
            why = S_ISLNK(st.st_mode) ? kSymbolicLink : S_ISREG(st.st_mode) ? nullptr : kNotRegularFile;
            isDirectory = S_ISDIR(st.st_mode);
        } else if (entry->d_type != DT_REG) {
            why = kNotRegularFile;
            isDirectory = entry->d_type == DT_DIR;
        }
        if (why != nullptr) {
            passed.push_back({std::string(name), why, isDirectory});
        }
    }
    closedir(directory);
    std::sort(passed.begin(), passed.end(), [](const PassedOverEntry& a, const PassedOverEntry& b) {
        const std::string upperA = text::UpperCased(a.stored);
        const std::string upperB = text::UpperCased(b.stored);
        return upperA != upperB ? upperA < upperB : a.stored < b.stored;
    });
    return passed;
}

std::optional<std::string> PosixDirectory::findFixed(std::string_view upperName) { return findEntry(upperName); }

std::unique_ptr<File> PosixDirectory::open(const std::string& storedName, bool forUpdate) {
    error_ = 0;
    if (!isEntryName(storedName)) {
        return nullptr;
    }
    const int access = forUpdate ? O_RDWR : O_RDONLY;
    UniqueFd fd(::open(storedName.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        error_ = errno;
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        error_ = errno;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = notRegularError(st.st_mode);
        return nullptr;
    }
    // A file nobody may write is marked read-only, as DOS would have it: not opened for
    // update even by the superuser, whom the permission bits do not stop.  Its reason is the
    // one an open for writing gives where the bits do stop it.
    if (forUpdate && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        error_ = EACCES;
        return nullptr;
    }
    return std::make_unique<PosixFile>(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<NewFile> PosixDirectory::create(std::string_view upperName) {
    error_ = 0;
    std::optional<Replaced> replaced = replacedEntry(upperName, error_);
    if (!replaced || !isEntryName(replaced->target)) {
        return nullptr;
    }
    removeStaleTemporaries(upperName);
    // A replacing file keeps the permissions of the one it replaces, a new one gets the usual
    // ones, 0666 less the umask; neither lets group or others write.  Set on the open file, so
    // that a default ACL of the directory cannot add them back.
    const mode_t mode = replaced->mode.value_or(mode_t{0666} & ~processUmask()) & ~kOthersWrite;
    std::optional<Temporary> temporary = createTemporary(replaced->target, mode);
    if (!temporary) {
        error_ = errno;
        return nullptr;
    }
    return std::make_unique<PosixNewFile>(std::move(*temporary), std::move(replaced->target));
}

std::unique_ptr<Journal> PosixDirectory::startJournal(std::string_view upperName) {
    error_ = 0;
    std::optional<Replaced> replaced = replacedEntry(upperName, error_);
    if (!replaced || !isEntryName(replaced->target)) {
        return nullptr;
    }
    removeStaleTemporaries(upperName);
    UniqueFd directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        error_ = errno;
        return nullptr;
    }
    // Only its owner may change it: what it holds is written back into the setup files.
    std::optional<Temporary> temporary = createTemporary(replaced->target, 0644);
    if (!temporary) {
        error_ = errno;
        return nullptr;
    }
    return std::make_unique<PosixJournal>(std::move(*temporary), std::move(replaced->target), std::move(directory));
}

bool PosixDirectory::remove(const std::string& storedName) {
    return isEntryName(storedName) && unlink(storedName.c_str()) == 0;
}

// The entry is looked at without following a link just before it goes.  Any user who can
// write the directory may remove its entries anyway; what this keeps from happening is the
// program removing, as its own, a file it never read.
bool PosixDirectory::removeIfSame(const std::string& storedName, const FileIdentity& identity) {
    struct stat st {};
    if (!isEntryName(storedName) || fstatat(AT_FDCWD, storedName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<std::uint64_t>(st.st_dev) != identity.device ||
        static_cast<std::uint64_t>(st.st_ino) != identity.inode) {
        return false;
    }
    return unlink(storedName.c_str()) == 0;
}

}  // namespace usrdef::platform::posix
