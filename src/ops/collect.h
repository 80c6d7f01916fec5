// Collecting a user's Default Printer packet for the datafile.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "format/datafile.h"
#include "ops/outcome.h"

namespace usrdef::ops {

struct Collected {
    Outcome outcome;                               // its lines; a collection writes no setup file
    std::optional<format::DatafileRecord> record;  // the record for the datafile, when there is one
};

// Takes the first Default Printer packet of the walk, with the file's name, as the record to
// save, and lists it (every field too when detail is set).  A file without one is said so and
// gives no record; a damaged file is passed over.
Collected Collect(std::span<const std::uint8_t> image, const std::string& fileName, bool detail);

}  // namespace usrdef::ops
