// Restoring a saved default printer: choosing and marking the matching selectable printer
// (the match), then writing it as the Default Printer packet (the write).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/records.h"
#include "ops/outcome.h"

namespace usrdef::ops {

// How the entry was chosen, for the lines of the letter t.
struct MatchDecision {
    enum class Kind {
        None,     // no entry scores above 0 (or the file has none)
        Exact,    // the saved name, .PRS file and queue
        Closest,  // the first of the highest score
    };
    Kind kind = Kind::None;
    int score = 0;
    format::p_entry entry{};  // the chosen entry as it was scored
};

struct Matched {
    Outcome outcome;                               // the marks that change, cleared ones first
    std::optional<format::DefaultPrinter> chosen;  // the saved record with the chosen entry over it
    MatchDecision decision;
};

// Finds the entry of the user's Selected Printers that is, or most resembles, the saved record
// and marks it as the current one.  Without a choice the cleared marks are still written and
// the outcome is not done.
Matched MatchSelectedPrinter(std::span<const std::uint8_t> image, const std::string& fileName,
                             const format::DefaultPrinter& saved);

// Stores the record as the file's Default Printer packet: in place, in a reclaimed deleted
// packet of its size, or in a block appended at the end of the file and linked from the last.
Outcome WriteDefaultPrinter(std::span<const std::uint8_t> image, const std::string& fileName,
                            const format::DefaultPrinter& record);

// Both in one: the match, then, when an entry was chosen, the write of the chosen record.  The
// image is taken whole, as the match changes its marks in place on the way.
Outcome Restore(std::vector<std::uint8_t> image, const std::string& fileName, const format::DefaultPrinter& saved);

// The same, with how the entry was chosen.
struct Restored {
    Outcome outcome;
    MatchDecision decision;
};
Restored RestoreDecided(std::vector<std::uint8_t> image, const std::string& fileName,
                        const format::DefaultPrinter& saved);

}  // namespace usrdef::ops
