// The lines of the letter t: what a restore decided for each user and what the change pass
// changed in each record.  Pure: records in, lines out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace usrdef::ops {

// The highest score of a selectable printer: the sum of the weights of the score table.
constexpr int kBestScore = 56;

// "    exact match: NAME"
std::string ExactMatchLine(std::string_view chosenName);

// "    closest match: NAME, score N of 56; differs in FIELDS", then " (margins changed)" when a
// margin differs.  entry is the chosen selectable printer as it was scored (237 bytes or
// more), saved the saved record (the same layout, 241 bytes).
std::string ClosestMatchLine(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> saved, int score);

// The fields of the score table in which entry and saved differ, in the table's order, joined
// by ", ".
std::string DiffersIn(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> saved);

// True when one of the four minimum margins differs.
bool MarginsDiffer(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> saved);

// The line of a saved record for which no selectable printer scores above 0.
std::string NotResembledLine(std::string_view fileName, std::string_view savedName);

// "Changed in FILE: Name 'OLD' -> 'NEW', NetPATH ..., PRS ..." for a printer record whose
// name, queue or .PRS file differs after the change pass from what it was before; none when
// all three are the same.
std::optional<std::string> ChangedLine(std::string_view fileName, std::span<const std::uint8_t> before,
                                       std::span<const std::uint8_t> after);

// The "Changed in" lines of a setup file whose bytes were before and are after the change
// pass: one for each Default Printer packet and each Selected Printers entry of the walk, in
// its order, whose name, queue or .PRS file differs.  Records that do not lie inside the file
// are not looked at.
std::vector<std::string> ChangedLines(std::string_view fileName, std::span<const std::uint8_t> before,
                                      std::span<const std::uint8_t> after);

// The closing lines: of a restore pass with t, and of a change pass with t.
struct RestoreCounts {
    unsigned long exact = 0;
    unsigned long closest = 0;
    unsigned long notRestored = 0;
    unsigned long errors = 0;
};
std::string RestoreSummaryLine(const RestoreCounts& counts);
std::string ChangeSummaryLine(unsigned long records, unsigned long files);

}  // namespace usrdef::ops
