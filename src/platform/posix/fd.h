// Descriptor helpers of the POSIX layer: an owned descriptor and writes that survive signals.
#pragma once

#include <cerrno>
#include <cstddef>

namespace usrdef::platform::posix {

// Calls call() again for as long as it fails because a signal interrupted it (EINTR), and gives
// its last result.  The run's signal handlers do not restart calls, so that a wait for a key
// can end at a signal; every other call goes on through this.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

// Writes every byte, going on after a short write and after a signal interrupted the call,
// so that no output is lost.  False when a write failed (errno tells why).
bool WriteAll(int fd, const char* data, std::size_t size);

// Owns one descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and takes fd; false when that close failed.
    bool reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace usrdef::platform::posix
