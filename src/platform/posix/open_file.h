// An open regular file of the shared directory, read and written at the positions the caller
// gives (pread and pwrite): what open() hands out, and what a journal and a new file write.
#pragma once

#include <optional>
#include <sys/stat.h>

#include "platform/platform.h"
#include "platform/posix/fd.h"

namespace usrdef::platform::posix {

// The write bits the program's own new files never have, whatever the umask: what they hold
// says which setup files are written, and with what.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

class PosixFile final : public File {
public:
    // size: the file's size when it was opened, while nothing has been written to it.
    explicit PosixFile(UniqueFd fd, std::optional<std::uint64_t> size = std::nullopt)
        : fd_(std::move(fd)), size_(size) {}

    std::ptrdiff_t readAt(std::uint64_t position, std::span<std::uint8_t> out) override;
    bool writeAt(std::uint64_t position, std::span<const std::uint8_t> bytes) override;
    std::optional<FileStamp> stamp() override;
    std::optional<FileIdentity> identity() override;
    std::optional<std::uint64_t> size() override;
    bool truncate(std::uint64_t size) override;
    bool sync() override;
    bool close() override;
    int lastError() const override { return error_; }

    int descriptor() const { return fd_.get(); }

private:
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

}  // namespace usrdef::platform::posix
