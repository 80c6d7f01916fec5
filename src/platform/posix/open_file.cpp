// The open regular file: positional reads and writes that go on after a signal, and what the
// system says of the open descriptor itself.
#include "platform/posix/open_file.h"

#include <cerrno>
#include <limits>
#include <unistd.h>

namespace usrdef::platform::posix {

namespace {

// True when every byte of [position, position + length) has an off_t position: a range past
// that is refused, never wrapped.
bool Reachable(std::uint64_t position, std::size_t length) {
    constexpr auto kMaxPosition = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    return length <= kMaxPosition && position <= kMaxPosition - length;
}

// Whether someone besides the user running the program and root could have written the file
// of st: it is writable by group or others, owned by another user, or no regular file.  (The
// directory itself is usually open to every user; a file put there by another user has that
// user as its owner.)
bool WritableByOthers(const struct stat& st) {
    return !S_ISREG(st.st_mode) || (st.st_mode & kOthersWrite) != 0 || (st.st_uid != geteuid() && st.st_uid != 0);
}

// A call of the system that failed: its reason as errno says it.
Failure SystemFailure() { return Failure{errno}; }

}  // namespace

Result<std::size_t> PosixFile::readAt(std::uint64_t position, std::span<std::uint8_t> out) {
    if (!Reachable(position, out.size())) {
        return Failure{};
    }
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = RetryInterrupted([&] {
            return ::pread(fd_.get(), out.data() + filled, out.size() - filled, static_cast<off_t>(position + filled));
        });
        if (got < 0) {
            return SystemFailure();
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

Status PosixFile::writeAt(std::uint64_t position, std::span<const std::uint8_t> bytes) {
    if (!Reachable(position, bytes.size())) {
        return Failure{};
    }
    size_.reset();  // asked again after a write
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = RetryInterrupted([&] {
            return ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(position + done));
        });
        if (put < 0) {
            return SystemFailure();
        }
        done += static_cast<std::size_t>(put);
    }
    return {};
}

Result<FileStamp> PosixFile::stamp() {
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) {
        return SystemFailure();
    }
    size_ = static_cast<std::uint64_t>(st.st_size);  // the size now, as size() gives it
    constexpr std::int64_t kNanoseconds = 1000000000;
    return FileStamp{static_cast<std::uint64_t>(st.st_size),
                     std::int64_t{st.st_mtim.tv_sec} * kNanoseconds + st.st_mtim.tv_nsec,
                     std::int64_t{st.st_ctim.tv_sec} * kNanoseconds + st.st_ctim.tv_nsec};
}

Result<FileIdentity> PosixFile::identity() {
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) {
        return SystemFailure();
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        WritableByOthers(st)};
}

Result<std::uint64_t> PosixFile::size() {
    if (!size_) {
        struct stat st {};
        if (fstat(fd_.get(), &st) != 0) {
            return SystemFailure();
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    return *size_;
}

Status PosixFile::truncate(std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return Failure{};
    }
    size_.reset();
    if (RetryInterrupted([&] { return ::ftruncate(fd_.get(), static_cast<off_t>(size)); }) != 0) {
        return SystemFailure();
    }
    return {};
}

Status PosixFile::sync() {
    if (fsync(fd_.get()) != 0) {
        return SystemFailure();
    }
    return {};
}

Status PosixFile::close() {
    if (fd_ && !fd_.reset()) {
        return SystemFailure();
    }
    return {};
}

}  // namespace usrdef::platform::posix
