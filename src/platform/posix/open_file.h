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

    Result<std::size_t> readAt(std::uint64_t position, std::span<std::uint8_t> out) override;
    Status writeAt(std::uint64_t position, std::span<const std::uint8_t> bytes) override;
    Result<FileStamp> stamp() override;
    Result<FileIdentity> identity() override;
    Result<std::uint64_t> size() override;
    Status truncate(std::uint64_t size) override;
    Status sync() override;
    Status close() override;

    int descriptor() const { return fd_.get(); }

private:
    UniqueFd fd_;
    std::optional<std::uint64_t> size_;
};

}  // namespace usrdef::platform::posix
