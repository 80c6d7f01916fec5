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
// records is taken once, at the place of its latest record.  It is put back only when it is as
// the run left it: every position a write of its records covers holds what the run wrote there
// last (others may have written it between two records: NWPSETUP between the change pass and
// the restore), and it is at least as long as the run left it.  A run that was killed may have
// left a file's last record partly done, so a file that holds the first writes of that record
// and, where only the others would have written, what it held before the record (the last
// write made perhaps cut short at the end of the file) counts as the run left it.  It then gets
// back, at each position, the bytes before the run's earliest write there, and is cut to its
// size before the first record when it is longer.  Anything else - a missing or unreadable
// file, other bytes, a written position past its end, a file shorter than the run left it - is
// a file changed since.  Records from the first that describes more than a setup file can be
// (format::FitsSetupFile) on are ignored.
BackOutPlan PlanBackOut(std::span<const format::UndoRecord> records, const CurrentBytes& current);

}  // namespace usrdef::ops
