// The journal of the shared directory: records appended to a temporary file, which its first
// sync puts in place of the file of its name.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/fd.h"
#include "platform/posix/temporary.h"

namespace usrdef::platform::posix {

// A journal written to temporary that replaces target at its first sync; directory is the
// directory open, so that its sync needs no descriptor when the run holds many.
std::unique_ptr<Journal> MakeJournal(Temporary temporary, std::string target, UniqueFd directory);

}  // namespace usrdef::platform::posix
