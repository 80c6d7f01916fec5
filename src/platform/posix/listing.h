// The entries of the shared directory as names: the listing, and the one entry a name (or an
// upper-cased name) stands for, looked at without following a link.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace usrdef::platform::posix {

// A name the directory may be asked for: one entry of it, never a path.
bool IsEntryName(const std::string& name);

// True when the entry of that name is a regular file (a link is not followed).
bool IsRegularEntry(std::string_view name);

// The stored name of the entry whose name upper-cases to upperName (any kind of entry): the
// first in byte order.
std::optional<std::string> FindEntry(std::string_view upperName);

}  // namespace usrdef::platform::posix
