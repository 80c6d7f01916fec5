// A new file at a path, reached through descriptors of its directories so that no link is followed.
#include "platform/posix/path_file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/directory.h"
#include "platform/posix/fd.h"
#include "platform/posix/open_file.h"

namespace usrdef::platform::posix {

namespace {

constexpr int kAttempts = 100;  // random temporary names tried before giving up
constexpr std::size_t kRandomLetters = 6;

// The directory named by the path up to its last "/", opened one name at a time with
// O_NOFOLLOW from "/" or the current directory, so that a link anywhere on the way refuses
// the path instead of leading elsewhere (openat2's RESOLVE_NO_SYMLINKS would do the same where
// the kernel has it; this works on every system).  An invalid descriptor, errno saying why,
// when a name on the way is no directory or cannot be opened.
UniqueFd OpenDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const bool absolute = !path.empty() && path.front() == '/';
    UniqueFd directory(::open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory || slash == std::string::npos) return directory;
    std::size_t at = 0;
    while (at < slash) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos || end > slash) end = slash;
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        UniqueFd next(RetryInterrupted(
            [&] { return ::openat(directory.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        if (!next) return next;
        directory = std::move(next);
    }
    return directory;
}

bool SameDirectory(int directory, const char* other) {
    struct stat a {};
    struct stat b {};
    return fstat(directory, &a) == 0 && stat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Written through the temporary file's descriptor; renamed over the target in the same
// directory (both names taken from the directory's descriptor) when committed.
class PathNewFile final : public NewFile {
public:
    PathNewFile(UniqueFd directory, UniqueFd fd, std::string temporary, std::string target)
        : directory_(std::move(directory)),
          file_(std::move(fd)),
          temporary_(std::move(temporary)),
          target_(std::move(target)) {}
    ~PathNewFile() override {
        if (!committed_) {
            (void)file_.close();  // the file is dropped unfinished: nothing of it is kept
            unlinkat(directory_.get(), temporary_.c_str(), 0);
        }
    }

    Result<std::size_t> readAt(std::uint64_t position, std::span<std::uint8_t> out) override {
        return file_.readAt(position, out);
    }
    Status writeAt(std::uint64_t position, std::span<const std::uint8_t> bytes) override {
        return file_.writeAt(position, bytes);
    }
    Result<std::uint64_t> size() override { return file_.size(); }
    Status truncate(std::uint64_t size) override { return file_.truncate(size); }
    Status sync() override { return file_.sync(); }
    Status close() override { return file_.close(); }

    Status commit() override {
        if (committed_) return {};
        if (Status synced = file_.sync(); !synced) return synced;
        if (Status closed = file_.close(); !closed) return closed;
        if (renameat(directory_.get(), temporary_.c_str(), directory_.get(), target_.c_str()) != 0) {
            return Failure{errno};
        }
        committed_ = true;
        if (fsync(directory_.get()) != 0) {
            return Failure{errno};
        }
        return {};
    }
    // The file a path names is the caller's own: nothing of it is kept.
    void keepPrevious(std::string_view) override {}

private:
    UniqueFd directory_;
    PosixFile file_;
    std::string temporary_;
    std::string target_;
    bool committed_ = false;
};

}  // namespace

Result<std::unique_ptr<NewFile>> CreateAtPath(const std::string& path,
                                              const std::function<bool(std::string_view name)>& mayReplace) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return Failure{path.empty() ? ENOENT : EISDIR};
    }
    UniqueFd directory = OpenDirectoryOf(path);
    if (!directory) {
        return Failure{errno};
    }
    if (SameDirectory(directory.get(), ".") && !mayReplace(name)) return Failure{};
    // What is there now is looked at without following a link: only a regular file is replaced,
    // and the new file gets its permissions.
    struct stat existing {};
    std::optional<mode_t> mode;
    if (fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode)) return Failure{};
        mode = existing.st_mode & 0777;
    } else if (errno != ENOENT) {
        return Failure{errno};
    }
    std::random_device random;
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string temporary = "." + name + "." + std::to_string(getpid()) + ".";
        for (std::size_t k = 0; k < kRandomLetters; ++k) temporary += kLetters[random() % kLetters.size()];
        UniqueFd fd(RetryInterrupted([&] {
            return ::openat(directory.get(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode_t{0666});
        }));
        if (!fd) {
            if (errno == EEXIST) continue;
            return Failure{errno};
        }
        if (mode && fchmod(fd.get(), *mode) != 0) {
            const int error = errno;
            unlinkat(directory.get(), temporary.c_str(), 0);
            return Failure{error};
        }
        return std::make_unique<PathNewFile>(std::move(directory), std::move(fd), std::move(temporary), name);
    }
    return Failure{EEXIST};
}

Result<std::unique_ptr<NewFile>> PosixDirectory::createAt(
    const std::string& path, const std::function<bool(std::string_view name)>& mayReplace) {
    return CreateAtPath(path, mayReplace);
}

}  // namespace usrdef::platform::posix
