// A new file at a path that may lie outside the shared directory: its directory is reached one
// name at a time without following a link, and the file is written under a temporary name
// there and renamed over its target only when whole.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace usrdef::platform::posix {

// See Directory::createAt.
Result<std::unique_ptr<NewFile>> CreateAtPath(const std::string& path,
                                              const std::function<bool(std::string_view name)>& mayReplace);

}  // namespace usrdef::platform::posix
