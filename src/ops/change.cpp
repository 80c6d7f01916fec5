// The change file's lines and the change pass over one setup file.
#include "ops/change.h"

#include <algorithm>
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
        return format::fieldText(record, f);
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

// Applies a line to the record of type Record at position in the image; notes it when changed.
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

    // Every line sees the records as the earlier lines left them.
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

    // Only the records whose bytes differ in the end go back to the file, each whole.
    Outcome outcome;
    for (const auto& [position, size] : changed) {
        const auto begin = image.begin() + position;
        const auto end = begin + static_cast<std::ptrdiff_t>(size);
        if (std::equal(begin, end, original.begin() + position)) continue;
        outcome.write.push_back({format::Edit::Kind::Write, position, std::vector<std::uint8_t>(begin, end),
                                 "Error writing file %s.", "Error writing file %s."});
    }
    return outcome;
}

}  // namespace usrdef::ops
