// Backing out the last run: from the undo file's records and the files as they are now, which
// files can be put back, the writes that do it, and the lines that say so.  Pure: the caller
// reads the files and applies the writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/undo.h"

namespace usrdef::ops {

// The bytes a setup file holds now, or nothing when it is missing or cannot be read.
using CurrentBytes = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& fileName)>;

struct PutBackWrite {
    std::uint32_t position = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const PutBackWrite&) const = default;
};

// One file of the undo file and what is done with it.
struct FilePutBack {
    std::string fileName;
    bool putBack = false;              // false: it changed since the run and is left as it is
    std::vector<PutBackWrite> writes;  // made in this order (the run's writes, latest first),
    std::uint32_t size = 0;            // then the file is cut to this size, when it is longer
    std::string line;                  // what is said about it once that is done
};

struct BackOutPlan {
    bool anyRun = false;             // false: the undo file holds no whole record
    std::vector<FilePutBack> files;  // the order in which they are taken: latest record first
    std::string closing;             // the last line
    bool everyFilePutBack = true;    // the undo file is removed only then
};

// Decides the back-out of records (in the order of the undo file).  A file named by several
// records is taken once, at the place of its latest record, and gets the bytes it had before
// the earliest.  It is put back only when it is as the run left it: every position a record
// wrote holds what the record wrote, and the file has the size the run gave it.  A run that was
// killed may have left a file's last record partly done, so a file that holds the first writes
// of a record and not the others (the last of them perhaps cut short at the end of the file)
// counts as the run left it.  Anything else - a missing or unreadable file, other bytes, another
// size - is a file changed since.  Records from the first that describes more than a setup file
// can be (format::FitsSetupFile) on are ignored.
BackOutPlan PlanBackOut(std::span<const format::UndoRecord> records, const CurrentBytes& current);

}  // namespace usrdef::ops
