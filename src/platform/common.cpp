// Helpers of the platform layer that need no operating system.
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace usrdef::platform {

std::string ReasonText(int error) { return std::strerror(error); }

}  // namespace usrdef::platform
