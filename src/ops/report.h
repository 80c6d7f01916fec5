// The prefix layout report.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ops/outcome.h"

namespace usrdef::ops {

// The structure of the file's prefix as listing lines: every index block, every descriptor
// with the name of its type, the printer records and a hexadecimal dump of every other packet,
// up to the damage, if any, which is named; pageEnd ends the listing with a form feed.
Outcome Report(std::span<const std::uint8_t> image, const std::string& fileName, bool pageEnd);
// The same lines, after those already in say.
void ListReport(text::Lines& say, std::span<const std::uint8_t> image, const std::string& fileName, bool pageEnd);

// The readable name of a packet type, at most 23 characters.
const char* PacketTypeName(std::uint16_t type);

}  // namespace usrdef::ops
