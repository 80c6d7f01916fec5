// The console text's way to standard output, which remembers whether any of it was lost.
#pragma once

#include <cstddef>

namespace usrdef::platform::posix {

// Writes the console text to its descriptor.  The first write that fails or is cut short ends
// the output: it is reported once on standard error, with the reason, and later text is
// dropped.  A reader that stopped reading (EPIPE) is not reported: it asked for no more, and
// a pipeline such as `usrdef -r | head -1` would only gain a needless line.
class StandardOutput {
public:
    explicit StandardOutput(int fd) : fd_(fd) {}

    // False when these bytes, or earlier ones, were not all written.
    bool write(const char* data, std::size_t size);
    // Whether any text was lost.
    bool failed() const { return failed_; }

private:
    int fd_;
    bool failed_ = false;
};

}  // namespace usrdef::platform::posix
