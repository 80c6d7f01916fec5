// The lines of the letter t.
#include "ops/trace.h"

#include <array>

#include "format/bytes.h"
#include "format/records.h"
#include "format/walk.h"
#include "text/format.h"

namespace usrdef::ops {

namespace {

namespace field = format::field;
using format::FieldText;
using format::TextField;

// A field of the score table: its name as the lines show it, and where it lies.
struct ScoredField {
    const char* name;
    std::optional<TextField> text;  // a text field, else the byte at offset
    // Read only when text is empty; the rows of text fields put 0 here.
    std::size_t offset;
};

// The same ten fields, in the same order, as Score in restore.cpp adds up. Their weights sum to
// kBestScore, so the list of differences accounts for the points missing: an entry that differs in
// PRS (8) and Port (5) scores 56 - 13 = 43. A field added to one must be added to the other.
constexpr std::array<ScoredField, 10> kScoredFields = {{
    {"Name", field::Name, 0},
    {"PRS", field::PRS, 0},
    {"FontDesc", field::FontDesc, 0},
    {"NetPATH", field::NetPATH, 0},
    {"AuxPATH", field::AuxPATH, 0},
    {"Flags", std::nullopt, field::Flags},
    {"Port", std::nullopt, field::Port},
    {"SerByte", std::nullopt, field::SerByte},
    {"NetFlag", std::nullopt, field::NetFlag},
    {"FormNo", std::nullopt, field::FormNo},
}};

// The margins carry no weight in the score, so they stay out of the table and get their own remark
// in the line.
constexpr std::array<std::size_t, 4> kMargins = {field::MinTop, field::MinBot, field::MinLef, field::MinRig};

// An empty list marks the first item, which gets no separator: "PRS", then "PRS, Port".
void Join(std::string& list, std::string_view item) {
    if (!list.empty()) list += ", ";
    list += item;
}

}  // namespace

// The line carries its own ending, line feed before carriage return, like the others here, so
// callers add none.
std::string ExactMatchLine(std::string_view chosenName) {
    return "    exact match: " + std::string(chosenName) + "\n\r";
}

std::string DiffersIn(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> saved) {
    std::string list;
    for (const ScoredField& scored : kScoredFields) {
        // The offsets count from the record's start, so both spans must begin there and reach past
        // the last field of the table.
        const bool same = scored.text ? FieldText(entry, *scored.text) == FieldText(saved, *scored.text)
                                      : entry[scored.offset] == saved[scored.offset];
        if (!same) Join(list, scored.name);
    }
    return list;
}

bool MarginsDiffer(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> saved) {
    for (std::size_t margin : kMargins)
        if (format::ReadU16le(entry, margin) != format::ReadU16le(saved, margin)) return true;
    return false;
}

// The entry must hold its bytes from before the new mark was set. MatchIn copies it into the
// decision first; taken afterwards, its Flags would be 1 and the listed differences could
// contradict the score.
std::string ClosestMatchLine(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> saved, int score) {
    std::string line = "    closest match: " + std::string(FieldText(entry, field::Name)) + ", score " +
                       std::to_string(score) + " of " + std::to_string(kBestScore) + "; differs in " +
                       DiffersIn(entry, saved);
    if (MarginsDiffer(entry, saved)) line += " (margins changed)";
    return line + "\n\r";
}

std::string NotResembledLine(std::string_view fileName, std::string_view savedName) {
    return "No selectable printer in " + std::string(fileName) + " resembles the saved default " +
           std::string(savedName) + "; it was not restored.\n\r";
}

std::optional<std::string> ChangedLine(std::string_view fileName, std::span<const std::uint8_t> before,
                                       std::span<const std::uint8_t> after) {
    struct Named {
        const char* name;
        TextField field;
    };
    static constexpr Named kChanged[] = {{"Name", field::Name}, {"NetPATH", field::NetPATH}, {"PRS", field::PRS}};
    std::string list;
    for (const Named& changed : kChanged) {
        // Both views point into the callers' bytes; text is copied only for a field that differs.
        std::string_view old = FieldText(before, changed.field);
        std::string_view now = FieldText(after, changed.field);
        if (old != now)
            Join(list, std::string(changed.name) + " '" + std::string(old) + "' -> '" + std::string(now) + "'");
    }
    if (list.empty()) return std::nullopt;
    return "Changed in " + std::string(fileName) + ": " + list + "\n\r";
}

std::vector<std::string> ChangedLines(std::string_view fileName, std::span<const std::uint8_t> before,
                                      std::span<const std::uint8_t> after) {
    std::vector<std::string> lines;
    if (before.size() != after.size()) return lines;  // the change pass writes in place only
    auto record = [&](std::uint64_t position, std::size_t size) {
        // A record that runs past the end is skipped whole and the walk goes on. The test comes
        // before the position is narrowed to size_t.
        if (!format::Fits(position, size, before.size())) return;
        const auto at = static_cast<std::size_t>(position);
        if (auto line = ChangedLine(fileName, before.subspan(at, size), after.subspan(at, size)))
            lines.push_back(std::move(*line));
    };
    // The walk of the old bytes gives the positions for both images, which holds only because
    // their sizes are equal.
    for (const format::DescriptorAt& at : format::MapPrefix(before).descriptors) {
        const format::PacketDescriptor& d = at.descriptor;
        if (d.PacketType == format::packet::kDefaultPrinter) record(d.Offset, format::kDefaultPrinterSize);
        // The position is summed in 64 bits so that a damaged offset cannot wrap: 4294967280 plus
        // one entry of 237 bytes would become 221 in 32 bits and pass for a record inside the
        // file.
        if (d.PacketType == format::packet::kSelectedPrinters)
            for (std::uint32_t k = 0; k < format::EntryCount(d); ++k)
                record(std::uint64_t{d.Offset} + std::uint64_t{k} * format::kPrinterEntrySize,
                       format::kPrinterEntrySize);
    }
    return lines;
}

std::string RestoreSummaryLine(const RestoreCounts& counts) {
    // The arguments must keep the order of the text, and stay unsigned long to suit %lu.
    return text::Format(
        "%lu restored exactly, %lu by closest match, %lu not restored, %lu passed over with an error.\n\r",
        counts.exact, counts.closest, counts.notRestored, counts.errors);
}

std::string ChangeSummaryLine(unsigned long records, unsigned long files) {
    return text::Format("%lu records changed in %lu files.\n\r", records, files);
}

}  // namespace usrdef::ops
