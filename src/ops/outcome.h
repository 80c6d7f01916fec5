// What an operation decided about one setup file: the lines to say and the edits to write.
// The operations are pure: they neither open, write nor print anything themselves.
#pragma once

#include <string>
#include <vector>

#include "format/edit.h"
#include "text/lines.h"

namespace usrdef::ops {

struct Outcome {
    text::Lines say;                  // said before anything is written
    std::vector<format::Edit> write;  // applied in order; the first that fails ends them
    text::Lines then;                 // said once every edit was applied
    bool done = true;                 // false when the file was passed over or nothing was chosen
    bool passedOver = false;          // the file is damaged: nothing was decided about it
};

// A file whose prefix or packets cannot be trusted: one line, nothing written.
Outcome Damaged(const std::string& fileName);

}  // namespace usrdef::ops
