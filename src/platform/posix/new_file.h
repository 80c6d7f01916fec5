// A new file of the shared directory: written under a temporary name and renamed over its
// target only when whole, the file it replaces kept under a backup name where asked.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/temporary.h"

namespace usrdef::platform::posix {

// A new file written to temporary that replaces target (a stored name) when committed.
std::unique_ptr<NewFile> MakeNewFile(Temporary temporary, std::string target);

}  // namespace usrdef::platform::posix
