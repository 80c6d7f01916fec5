// The printer, queue and .PRS queries: whether a user defaults to the searched name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ops/outcome.h"

namespace usrdef::ops {

enum class QueryKind { Printer, Queue, Prs };

// The searched text as a query of this kind compares it: upper-cased, and for a queue with
// every "/" made "\".  The hit lines show it so.
std::string QueryText(QueryKind kind, std::string_view searched);

// One listing line when the file's Default Printer has the searched printer name, queue or
// .PRS name, else nothing; a damaged file is passed over with its line and never yields a hit.
Outcome Query(std::span<const std::uint8_t> image, const std::string& fileName, QueryKind kind,
              std::string_view searched);

}  // namespace usrdef::ops
