// The change file USRDEF.CHG and the change pass that applies it to a setup file.  Its lines
// rename printers (P), queues (Q) and .PRS files (S):
//
//     P,<old printer name>,<new printer name>,<new queue name>,<new .PRS name>
//     Q,<old queue name>,<new queue name>,<new printer name>,<new .PRS name>
//     S,<old .PRS name>,<new .PRS name>
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ops/outcome.h"

namespace usrdef::ops {

constexpr std::size_t kSlotSize = 80;      // characters kept of a field
constexpr std::size_t kValuesPerLine = 4;  // the values after a line's operation letter

// One accepted line: its operation and the four values after it (old value first).
struct ChangeLine {
    char operation = 0;                               // 'P', 'Q' or 'S'
    std::array<std::string, kValuesPerLine> slots{};  // trimmed, upper-cased, at most 80 characters
};

// The accepted lines of a change file, in file order; other lines are dropped silently.
std::vector<ChangeLine> ParseChangeFile(std::string_view content);

// The name of the change file.
constexpr const char* kChangeFileName = "USRDEF.CHG";

// Applies every line, in order, to the Default Printer and Selected Printers records of one
// setup file: each record whose bytes differ in the end is written back whole.  A damaged file
// is passed over.
Outcome ChangePass(std::span<const std::uint8_t> image, const std::string& fileName,
                   const std::vector<ChangeLine>& lines);

}  // namespace usrdef::ops
