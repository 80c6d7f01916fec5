// The shared directory.  Every user can usually write to it, so a file is opened only as the
// regular file its name stands for: no links followed, no FIFO waited on, no device used.
#include "platform/posix/directory.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/fd.h"

namespace usrdef::platform::posix {

namespace {

// The names of the current directory's entries, without "." and "..".
std::vector<std::string> entryNames() {
    std::vector<std::string> names;
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    closedir(directory);
    return names;
}

// A name the directory may be asked for: one entry of it, never a path.
bool isEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool isRegularEntry(const std::string& name) {
    struct stat st {};
    return fstatat(AT_FDCWD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool endsInSet(std::string_view name) {
    return name.size() > 4 && upperCased(name.substr(name.size() - 4)) == ".SET";
}

class PosixFile final : public File {
public:
    explicit PosixFile(UniqueFd fd) : fd_(std::move(fd)) {}

    std::ptrdiff_t read(std::span<std::uint8_t> out) override {
        std::size_t filled = 0;
        while (filled < out.size()) {
            const ssize_t got = ::read(fd_.get(), out.data() + filled, out.size() - filled);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return -1;
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        return static_cast<std::ptrdiff_t>(filled);
    }

    bool seek(std::uint32_t position) override {
        return lseek(fd_.get(), static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
    }

    std::optional<std::uint32_t> seekEnd() override {
        const off_t end = lseek(fd_.get(), 0, SEEK_END);
        if (end < 0 || end > static_cast<off_t>(std::numeric_limits<std::uint32_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(end);
    }

    bool write(std::span<const std::uint8_t> bytes) override {
        return writeAll(fd_.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    bool close() override {
        return !fd_ || fd_.reset();
    }

    int descriptor() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

// Written under a temporary name beginning with "." (so the setup-file search never sees it)
// and renamed over the target when whole.
class PosixNewFile final : public NewFile {
public:
    PosixNewFile(UniqueFd fd, std::string temporary, std::string target)
        : file_(std::move(fd)), temporary_(std::move(temporary)), target_(std::move(target)) {}
    ~PosixNewFile() override {
        if (state_ == State::Writing) {
            file_.close();
            unlink(temporary_.c_str());
        }
    }

    std::ptrdiff_t read(std::span<std::uint8_t> out) override { return file_.read(out); }
    bool seek(std::uint32_t position) override { return file_.seek(position); }
    std::optional<std::uint32_t> seekEnd() override { return file_.seekEnd(); }
    bool write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }

    // The data reaches the disk before the close, so that the rename cannot put a file in
    // place whose bytes a crash would lose.
    bool close() override {
        if (closed_) {
            return true;
        }
        closed_ = true;
        const bool synced = fsync(file_.descriptor()) == 0;
        const bool closedWell = file_.close();
        whole_ = synced && closedWell;
        return whole_;
    }

    bool commit() override {
        if (state_ != State::Writing) {
            return state_ == State::Committed;
        }
        close();
        if (whole_ && rename(temporary_.c_str(), target_.c_str()) == 0) {
            state_ = State::Committed;
            return true;
        }
        unlink(temporary_.c_str());
        state_ = State::Failed;
        return false;
    }

private:
    enum class State { Writing, Committed, Failed };

    PosixFile file_;
    std::string temporary_;
    std::string target_;
    State state_ = State::Writing;
    bool closed_ = false;
    bool whole_ = false;  // synced and closed without error
};

// A name of its own for a temporary file: "." + target + "." + random letters.
std::string temporaryName(std::string_view target, std::random_device& random) {
    constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = "." + std::string(target) + ".";
    for (int i = 0; i < 8; ++i) {
        name += kLetters[random() % kLetters.size()];
    }
    return name;
}

}  // namespace

std::vector<SetupFileName> PosixDirectory::setupFiles() {
    std::vector<SetupFileName> files;
    for (std::string& name : entryNames()) {
        if (name.front() != '.' && endsInSet(name) && isPlainDosName(name) && isRegularEntry(name)) {
            files.push_back({upperCased(name), std::move(name)});
        }
    }
    std::sort(files.begin(), files.end(), [](const SetupFileName& a, const SetupFileName& b) {
        return a.upper != b.upper ? a.upper < b.upper : a.stored < b.stored;
    });
    const auto sameUpper = [](const SetupFileName& a, const SetupFileName& b) { return a.upper == b.upper; };
    files.erase(std::unique(files.begin(), files.end(), sameUpper), files.end());
    return files;
}

std::optional<std::string> PosixDirectory::findFixed(std::string_view upperName) {
    std::optional<std::string> found;
    for (std::string& name : entryNames()) {
        if (upperCased(name) == upperName && (!found || name < *found)) {
            found = std::move(name);
        }
    }
    return found;
}

std::unique_ptr<File> PosixDirectory::open(const std::string& storedName, bool forUpdate) {
    if (!isEntryName(storedName)) {
        return nullptr;
    }
    const int access = forUpdate ? O_RDWR : O_RDONLY;
    UniqueFd fd(::open(storedName.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr;
    }
    return std::make_unique<PosixFile>(std::move(fd));
}

std::unique_ptr<NewFile> PosixDirectory::create(std::string_view upperName) {
    std::string target(upperName);
    if (const std::optional<std::string> existing = findFixed(upperName)) {
        if (!isRegularEntry(*existing)) {
            return nullptr;
        }
        target = *existing;
    }
    if (!isEntryName(target)) {
        return nullptr;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = temporaryName(target, random);
        // O_EXCL: never an existing file; 0666 so that the umask gives the usual permissions.
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::make_unique<PosixNewFile>(UniqueFd(fd), std::move(temporary), std::move(target));
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

bool PosixDirectory::remove(const std::string& storedName) {
    return isEntryName(storedName) && unlink(storedName.c_str()) == 0;
}

}  // namespace usrdef::platform::posix
