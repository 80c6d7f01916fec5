// The change file's lines and the change pass over one setup file.
#include "ops/change.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "format/walk.h"
#include "text/text.h"

namespace usrdef::ops {

namespace {

using format::PacketDescriptor;
namespace packet = format::packet;

// The bounds of the copies into record fields: one less than the field's width.
constexpr std::size_t kNameBound = 36;
constexpr std::size_t kNetPathBound = 79;
constexpr std::size_t kPrsBound = 12;

std::string Cleaned(std::string field) {
    text::TrimLeading(field);
    text::TrimTrailing(field);
    return text::UpperCased(field);
}

// True when stored, upper-cased, equals upper.
bool EqualsUpperCased(std::string_view stored, std::string_view upper) {
    if (stored.size() != upper.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (text::UpperAscii(stored[i]) != upper[i]) return false;
    return true;
}

// True when the line applies to the record whose bytes start at `record`.  The first byte
// decides most comparisons, so it is looked at before the whole field.
bool Matches(const ChangeLine& line, std::span<const std::uint8_t> record) {
    const std::string& old = line.slots[0];
    auto field = [&](format::TextField f, bool upperCase) -> std::optional<std::string_view> {
        char first = static_cast<char>(record[f.offset]);
        if (upperCase) first = text::UpperAscii(first);
        if (old.empty() ? first != '\0' : first != old[0]) return std::nullopt;
        return format::FieldText(record, f);
    };
    switch (line.operation) {
        case 'P': {
            auto name = field(format::field::Name, true);
            return name && EqualsUpperCased(*name, old);
        }
        case 'Q': {
            auto queue = field(format::field::NetPATH, false);
            return queue && *queue == old;
        }
        case 'S': {
            auto prs = field(format::field::PRS, false);
            return prs && *prs == old;
        }
        default: return false;
    }
}

// Applies a line that matches the record.
template <std::size_t Size>
void ApplyLine(const ChangeLine& line, format::PrinterRecord<Size>& record) {
    const auto& slot = line.slots;
    switch (line.operation) {
        case 'P':
            record.setText(format::field::Name, slot[1], kNameBound);
            if (!text::IsBlank(slot[2])) record.setText(format::field::NetPATH, slot[2], kNetPathBound);
            if (!text::IsBlank(slot[3])) record.setText(format::field::PRS, slot[3], kPrsBound);
            return;
        case 'Q':
            record.setText(format::field::NetPATH, slot[1], kNetPathBound);
            if (!text::IsBlank(slot[2])) record.setText(format::field::Name, slot[2], kNameBound);
            if (!text::IsBlank(slot[3])) record.setText(format::field::PRS, slot[3], kPrsBound);
            return;
        case 'S': record.setText(format::field::PRS, slot[1], kPrsBound); return;
    }
}

// Why the change lines cannot be applied safely, or null: the chain must walk whole and every
// printer record must lie inside the file, clear of the file header and the index blocks.
const char* ChangeDamage(std::span<const std::uint8_t> file, const format::PrefixMap& map) {
    if (map.damage) return map.damage;
    for (const format::DescriptorAt& at : map.descriptors) {
        std::uint16_t type = at.descriptor.PacketType;
        if (type != packet::kDefaultPrinter && type != packet::kSelectedPrinters) continue;
        if (const char* damage = format::WritablePrinterPacketDamage(at.descriptor, file.size(), map)) return damage;
    }
    return nullptr;
}

// Applies a line to the record of type Record at position in the image; notes it when the line
// matched it.
template <typename Record>
void ApplyAt(const ChangeLine& line, std::vector<std::uint8_t>& image, std::uint32_t position,
             std::map<std::uint32_t, std::size_t>& changed) {
    // The match is tried on the image first: most records do not match most lines.
    if (position >= image.size() || !Matches(line, std::span(image).subspan(position))) return;
    std::optional<Record> record = format::ByteView(image).record<Record>(position);
    if (!record) return;
    ApplyLine(line, *record);
    std::copy(record->raw.begin(), record->raw.end(), image.begin() + position);
    std::size_t& size = changed[position];
    size = std::max(size, record->raw.size());
}

// The write of a record that a line matched, whole: it is written back also when the lines left
// its bytes as they were (as a line that sets a field to what it holds does), so that the undo
// file and the back-out account for every record the pass wrote.
void AddWrite(Outcome& outcome, std::uint32_t position, std::span<const std::uint8_t> bytes) {
    outcome.write.push_back({format::Edit::Kind::Write, position, std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                             "Error writing file %s.", "Error writing file %s."});
}

// The lines applied one after the other to every record of the image: every line sees the
// records as the earlier lines left them, even where two records share bytes.  The records a
// line matched are written in the order of their positions.
Outcome ChangeLineByLine(std::span<const std::uint8_t> original, const format::PrefixMap& map,
                         const std::vector<ChangeLine>& lines) {
    std::vector<std::uint8_t> image(original.begin(), original.end());
    std::map<std::uint32_t, std::size_t> changed;  // position -> record size
    for (const ChangeLine& line : lines) {
        for (const format::DescriptorAt& at : map.descriptors) {
            const PacketDescriptor& d = at.descriptor;
            if (d.PacketType == packet::kDefaultPrinter) {
                ApplyAt<format::DefaultPrinter>(line, image, d.Offset, changed);
            } else if (d.PacketType == packet::kSelectedPrinters) {
                for (std::uint32_t k = 0; k < format::EntryCount(d); ++k)
                    ApplyAt<format::p_entry>(line, image, format::EntryPosition(d, k), changed);
            }
        }
    }
    Outcome outcome;
    for (const auto& [position, size] : changed) AddWrite(outcome, position, std::span(image).subspan(position, size));
    return outcome;
}

// Which first byte of a record a line waits for: the field its old value is compared with
// (0 name, 1 queue, 2 .PRS, 3 none) in the high byte, the value's first byte (NUL for an
// empty value) in the low byte.  A line applies to a record only when the record's own key
// for that field is the same: the key settles most lines of most records in one comparison.
using LineKey = std::uint16_t;

LineKey KeyOf(const ChangeLine& line) {
    const std::string& old = line.slots[0];
    const auto first = static_cast<std::uint8_t>(old.empty() ? '\0' : old[0]);
    switch (line.operation) {
        case 'P': return static_cast<LineKey>(0x000 | first);
        case 'Q': return static_cast<LineKey>(0x100 | first);
        case 'S': return static_cast<LineKey>(0x200 | first);
        default: return static_cast<LineKey>(0x300 | first);
    }
}

// The record's keys for the name (as Matches upper-cases it), the queue and the .PRS.
std::array<LineKey, 3> KeysOf(std::span<const std::uint8_t> record) {
    const auto name =
        static_cast<std::uint8_t>(text::UpperAscii(static_cast<char>(record[format::field::Name.offset])));
    return {static_cast<LineKey>(0x000 | name), static_cast<LineKey>(0x100 | record[format::field::NetPATH.offset]),
            static_cast<LineKey>(0x200 | record[format::field::PRS.offset])};
}

// Every line, in order, applied to one record of its own; true when any of them matched it.
template <std::size_t Size>
bool ApplyLines(const std::vector<ChangeLine>& lines, std::span<const LineKey> keys,
                format::PrinterRecord<Size>& record) {
    std::array<LineKey, 3> own = KeysOf(record.raw);
    const std::size_t count = keys.size();
    bool matched = false;
    for (std::size_t i = 0; i < count; ++i) {
        const LineKey key = keys[i];
        if ((key != own[0] && key != own[1] && key != own[2]) || !Matches(lines[i], record.raw)) continue;
        ApplyLine(lines[i], record);
        matched = true;
        own = KeysOf(record.raw);  // the line may have changed any of the three fields
    }
    return matched;
}

// The bytes of one printer packet's records: a Default Printer or a run of entries.
struct Run {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool isDefault = false;
};

// Up to this many printer packets are checked for shared bytes in place; a file with more is
// changed line by line.
constexpr std::size_t kMostRuns = 16;

// The runs of the file's printer records, in the order of their positions, when no two of
// them share a byte; none otherwise.
std::optional<std::array<Run, kMostRuns>> ApartRuns(std::size_t fileSize, const format::PrefixMap& map,
                                                    std::size_t& count) {
    std::array<Run, kMostRuns> runs{};
    count = 0;
    for (const format::DescriptorAt& at : map.descriptors) {
        const PacketDescriptor& d = at.descriptor;
        std::uint64_t size = 0;
        if (d.PacketType == packet::kDefaultPrinter)
            size = format::kDefaultPrinterSize;
        else if (d.PacketType == packet::kSelectedPrinters)
            size = std::uint64_t{format::EntryCount(d)} * format::kPrinterEntrySize;
        if (size == 0) continue;
        // (The damage check keeps every record inside the file; were one not, some entries of
        // a packet might still be.)
        if (!format::Fits(d.Offset, size, fileSize) || count == kMostRuns) return std::nullopt;
        runs[count++] = {d.Offset, static_cast<std::uint32_t>(d.Offset + size),
                         d.PacketType == packet::kDefaultPrinter};
    }
    std::sort(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(count),
              [](const Run& a, const Run& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < count; ++i)
        if (runs[i].begin < runs[i - 1].end) return std::nullopt;
    return runs;
}

// The lines applied record by record, for records that share no byte: each record then meets
// every line in order as it does line by line, and whatever a line does to one record no other
// record sees.
Outcome ChangeRecordByRecord(std::span<const std::uint8_t> original, std::span<const Run> runs,
                             const std::vector<ChangeLine>& lines) {
    std::vector<LineKey> keys(lines.size());
    std::transform(lines.begin(), lines.end(), keys.begin(), KeyOf);
    Outcome outcome;
    auto apply = [&](auto record, std::uint32_t position) {
        const auto before = original.subspan(position, record.raw.size());
        std::copy(before.begin(), before.end(), record.raw.begin());
        if (ApplyLines(lines, keys, record)) AddWrite(outcome, position, record.raw);
    };
    for (const Run& run : runs) {
        if (run.isDefault)
            apply(format::DefaultPrinter{}, run.begin);
        else
            for (std::uint32_t at = run.begin; at < run.end; at += format::kPrinterEntrySize)
                apply(format::p_entry{}, at);
    }
    return outcome;
}

}  // namespace

std::vector<ChangeLine> ParseChangeFile(std::string_view content) {
    std::vector<ChangeLine> lines;
    while (!content.empty()) {
        // A line is everything up to and with its line feed, however long; as a string it
        // ends at a NUL byte.
        std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end == std::string_view::npos ? content.size() : end + 1);
        content.remove_prefix(line.size());
        line = line.substr(0, line.find('\0'));

        std::vector<std::string> fields;
        std::size_t at = 0;
        while (at < line.size() && fields.size() < 1 + kValuesPerLine) {
            std::size_t comma = line.find(',', at);
            std::size_t stop = comma == std::string_view::npos ? line.size() : comma;
            if (stop > at) fields.push_back(Cleaned(std::string(line.substr(at, stop - at))));
            at = stop + 1;
        }
        if (fields.empty() || fields[0].size() != 1) continue;
        char operation = fields[0][0];
        if (operation != 'P' && operation != 'Q' && operation != 'S') continue;
        ChangeLine accepted;
        accepted.operation = operation;
        for (std::size_t i = 1; i < fields.size(); ++i) accepted.slots[i - 1] = fields[i].substr(0, kSlotSize);
        lines.push_back(std::move(accepted));
    }
    return lines;
}

Outcome ChangePass(std::span<const std::uint8_t> original, const std::string& fileName,
                   const std::vector<ChangeLine>& lines) {
    const format::PrefixMap map = format::MapPrefix(original);
    if (ChangeDamage(original, map)) return Damaged(fileName);

    std::size_t count = 0;
    if (const auto runs = ApartRuns(original.size(), map, count))
        return ChangeRecordByRecord(original, std::span(*runs).first(count), lines);
    return ChangeLineByLine(original, map, lines);
}

}  // namespace usrdef::ops
