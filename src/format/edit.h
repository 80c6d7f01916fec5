// One step of a change to a file, as an operation decided it: where, which bytes, and the
// line that a failure of the step gives.  The store applies a list of them in the order given.
#pragma once

#include <cstdint>
#include <vector>

namespace usrdef::format {

struct Edit {
    enum class Kind : std::uint8_t {
        Write,   // the bytes replace bytes that lie inside the file
        Append,  // the bytes go at the end of the file, which must be at position
        Check,   // the bytes at position are read back and must be these: what was decided from
    };
    Kind kind = Kind::Write;
    std::uint32_t position = 0;
    std::vector<std::uint8_t> bytes;
    // printf formats of the line a failure gives, with the file's name as their one argument
    // and without the line end: when the write or read fails or reads other bytes, and when
    // the position is not where the file now has it (past its end, or not its end for an
    // append).
    const char* onFailure = nullptr;
    const char* onPositionFailure = nullptr;
};

}  // namespace usrdef::format
