// Descriptor helpers of the POSIX layer.
#include "platform/posix/fd.h"

#include <cerrno>
#include <unistd.h>

namespace usrdef::platform::posix {

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = RetryInterrupted([&] { return ::write(fd, data, size); });
        if (written < 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool UniqueFd::reset(int fd) {
    bool closed = true;
    if (fd_ >= 0) {
        // Not retried on EINTR: on Linux the descriptor is gone whatever close() returns.
        closed = ::close(fd_) == 0;
    }
    fd_ = fd;
    return closed;
}

}  // namespace usrdef::platform::posix
