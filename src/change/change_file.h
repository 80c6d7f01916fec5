// The change file USRDEF.CHG: offered at start-up, and applied to every setup file when the
// administrator says so.  Its lines rename printers (P), queues (Q) and .PRS files (S):
//
//     P,<old printer name>,<new printer name>,<new queue name>,<new .PRS name>
//     Q,<old queue name>,<new queue name>,<new printer name>,<new .PRS name>
//     S,<old .PRS name>,<new .PRS name>
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "platform/platform.h"

namespace usrdef::change {

constexpr std::size_t kSlotSize = 80;  // characters kept of a field

// One accepted line: its operation and the four values after it (old value first).
struct ChangeLine {
    char operation = 0;                    // 'P', 'Q' or 'S'
    std::array<std::string, 4> slots{};    // trimmed, upper-cased, at most 80 characters
};

// The accepted lines of a change file, in file order; other lines are dropped silently.
std::vector<ChangeLine> ParseChangeFile(std::string_view content);

// Applies every line, in order, to the Default Printer and Selected Printers records of one
// setup file.  0, or -1 when the file cannot be opened, is not a setup file, is damaged or
// cannot be written (each reported in one line).
int ApplyChangeFile(app::Run& run, const platform::SetupFileName& fileName, const std::vector<ChangeLine>& lines);

enum class ChangeStep {
    Continue,     // no change file, or it was ignored, deleted or applied
    CannotOpen,   // accepted but not openable: the run ends with status 255
    Interrupted,  // a signal arrived while waiting for the answer or between files
    NotLocked,    // accepted, but the directory's lock was not had: nothing was changed
};

// Offers a pending change file and does what the administrator answers.  When it is to be
// applied, lockForChanges is asked first; it says why on the console when it gives false.
ChangeStep RunChangeFileStep(app::Run& run, const std::function<bool()>& lockForChanges);

}  // namespace usrdef::change
