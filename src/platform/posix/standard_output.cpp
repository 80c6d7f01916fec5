// Writing the console text and reporting once that it could not be written.
#include "platform/posix/standard_output.h"

#include <cerrno>
#include <string>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/fd.h"

namespace usrdef::platform::posix {

bool StandardOutput::write(const char* data, std::size_t size) {
    if (failed_) {
        return false;
    }
    if (size == 0 || WriteAll(fd_, data, size)) {
        return true;
    }
    failed_ = true;
    const int error = errno;
    if (error != EPIPE) {
        const std::string message = "usrdef: cannot write to standard output: " + ReasonText(error) + "\n";
        WriteAll(STDERR_FILENO, message.data(), message.size());
    }
    return false;
}

}  // namespace usrdef::platform::posix
