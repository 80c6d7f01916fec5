// The prefix layout report: every index block and descriptor of a setup file, the printer
// records and a hexadecimal dump of every other packet.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "format/walk.h"
#include "ops/report.h"
#include "text/text.h"

namespace usrdef::ops {

namespace {

using format::PacketDescriptor;
using format::SpecialHeader;

// The most bytes of one packet the dump shows; the rest is counted, not shown.
constexpr std::size_t kDumpLimit = 8000;
constexpr std::size_t kDumpBytesPerLine = 20;

// Positions, lengths and offsets are shown as four hexadecimal digits.
constexpr unsigned Low16(std::uint32_t value) { return value & 0xFFFFu; }

// A number as "%d" or "%X" would show it, formatted without printf: the report lists ten
// fields of every printer of every file.
class Number {
public:
    static Number Decimal(int value) {
        Number number;
        number.length_ = static_cast<std::size_t>(
            std::to_chars(number.digits_, number.digits_ + sizeof number.digits_, value).ptr - number.digits_);
        return number;
    }
    // "%0*X": at least `width` digits, zeros in front.
    static Number Hex(unsigned value, std::size_t width = 1) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        Number number;
        width = std::min(width, sizeof number.digits_);
        // The digits from the right, then the zeros in front.
        char* const end = number.digits_ + sizeof number.digits_;
        char* at = end;
        do {
            *--at = kDigits[value & 0xFu];
            value >>= 4;
        } while (value != 0);
        while (static_cast<std::size_t>(end - at) < width) *--at = '0';
        number.begin_ = static_cast<std::size_t>(at - number.digits_);
        number.length_ = static_cast<std::size_t>(end - at);
        return number;
    }
    std::string_view text() const { return {digits_ + begin_, length_}; }

private:
    Number() = default;
    char digits_[16];
    std::size_t begin_ = 0;
    std::size_t length_ = 0;
};

// The fields of a selectable printer or a Default Printer that the report shows.
template <typename Record>
void ListRecord(text::Lines& say, const Record& record) {
    say.listJoined("Name         = ", record.Name());
    say.listJoined("PRSName      = ", record.PRS());
    // The font description is listed as bytes up to its terminator, or all 27 without one.
    const std::string_view desc = record.FontDesc();
    char font[format::field::FontDesc.width * text::kHexCharsPerByte];
    const char* fontEnd = text::WriteHex(font, {reinterpret_cast<const std::uint8_t*>(desc.data()), desc.size()});
    say.listJoined("FontDesc     = ", std::string_view(font, static_cast<std::size_t>(fontEnd - font)));
    say.listJoined("TopMarg      = ", Number::Decimal(static_cast<std::int16_t>(record.MinTop())).text());
    say.listJoined("BotMarg      = ", Number::Decimal(static_cast<std::int16_t>(record.MinBot())).text());
    say.listJoined("LefMarg      = ", Number::Decimal(static_cast<std::int16_t>(record.MinLef())).text());
    say.listJoined("RihMarg      = ", Number::Decimal(static_cast<std::int16_t>(record.MinRig())).text());
    say.listJoined("Flags        = ", Number::Hex(unsigned{record.Flags()}).text());
    say.listJoined("Port         = ", Number::Hex(unsigned{record.Port()}).text(), "\n");
}

// Dumps the given bytes, 20 to a line.
void Dump(text::Lines& say, std::span<const std::uint8_t> bytes) { say.listHexDump(bytes, kDumpBytesPerLine); }

// Lists the packet a descriptor points at.  Why it cannot be shown, or null: only bytes the
// report would read that lie past the end of the file are damage here.
const char* ListPacket(text::Lines& say, format::ByteView file, const PacketDescriptor& descriptor) {
    switch (descriptor.PacketType) {
        case format::packet::kNotUsed:
        case format::packet::kDeleted: return nullptr;

        case format::packet::kSelectedPrinters:
            for (std::uint32_t k = 0; k < format::EntryCount(descriptor); ++k) {
                const std::uint64_t at =
                    std::uint64_t{descriptor.Offset} + std::uint64_t{k} * format::kPrinterEntrySize;
                std::optional<format::p_entry> entry = file.record<format::p_entry>(at);
                if (!entry) return "a Selected Printers entry runs past the end of the file";
                ListRecord(say, *entry);
            }
            return nullptr;

        case format::packet::kDefaultPrinter: {
            // Read as one record whatever its Length says.
            std::optional<format::DefaultPrinter> record = file.record<format::DefaultPrinter>(descriptor.Offset);
            if (!record) return "a Default Printer packet runs past the end of the file";
            ListRecord(say, *record);
            return nullptr;
        }

        default: {
            const std::size_t shown = std::min<std::size_t>(descriptor.Length, kDumpLimit);
            // A packet of no bytes reads nothing, wherever its Offset points.
            if (shown != 0) {
                std::optional<std::span<const std::uint8_t>> bytes = file.slice(descriptor.Offset, shown);
                if (!bytes) return "a packet runs past the end of the file";
                Dump(say, *bytes);
            }
            if (descriptor.Length > shown)
                say.list("(%lu bytes not shown)", static_cast<unsigned long>(descriptor.Length - shown));
            say.listRaw("\n\n\r");
            return nullptr;
        }
    }
}

}  // namespace

const char* PacketTypeName(std::uint16_t type) {
    if (type == 0x0000) return "Not Used";
    if (type == 0xFFFF) return "Deleted Packet";
    if (type >= 0x1A && type <= 0x30) return "Screen Attribute Packet";
    struct Row {
        std::uint16_t type;
        const char* label;
    };
    static constexpr Row kTable[] = {
        {0x01, "Reserved"},
        {0x02, "Ptr Font Name"},
        {0x03, "PS Table List"},
        {0x04, "Font List"},
        {0x05, "Reserved"},
        {0x06, "Font String Pool"},
        {0x10, "Dict/Thes Path"},
        {0x11, "Monitor Attr."},
        {0x12, "Misc."},
        {0x13, "CTRL/ALT Key Mapping"},
        {0x14, "Doc. Initial Codes"},
        {0x15, "Reserved"},
        {0x16, "Reserved"},
        {0x17, "Misc."},
        {0x18, "Reserved"},
        {0x19, "Reserved"},
        {0x50, "Reserved"},
        {0x51, "Monitor Attrib."},
        {0x52, "Misc"},
        {0x53, "CTRL/ALT Key Mapping"},
        {0x54, "Default Printer"},
        {0x55, "Misc."},
        {0x56, "Print Options"},
        {0x57, "Font List"},
        {0x58, "License #"},
        {0x59, "Font String Pool"},
        {0x5A, "Doc. Initial Codes"},
        {0x5B, "Reserved"},
        {0x5C, "Selected Printers"},
        {0x5D, "PS Table List"},
        {0x5E, "Aux. Path Names"},
    };
    for (const Row& row : kTable)
        if (row.type == type) return row.label;
    return "Unknown Packet Type";
}

Outcome Report(std::span<const std::uint8_t> image, const std::string& fileName, bool pageEnd) {
    Outcome outcome;
    ListReport(outcome.say, image, fileName, pageEnd);
    return outcome;
}

void ListReport(text::Lines& say, std::span<const std::uint8_t> image, const std::string& fileName, bool pageEnd) {
    // Most of a report is the dump, three characters a byte.
    constexpr std::size_t kMostReserved = 1 << 20;
    say.reserve(std::min(image.size() * text::kHexCharsPerByte + 4096, kMostReserved));
    say.listText("\rPrefix Layout for %12s\n\r", fileName.c_str());
    say.listRaw("==============================\n\n\r");

    int headerNumber = 1;
    int descriptorNumber = 1;
    const char* damage = nullptr;
    const format::ByteView file(image);
    format::PrefixVisitor visitor;
    visitor.header = [&](const SpecialHeader& header, std::uint32_t position) {
        say.list("Special Header %02d", headerNumber++);
        say.listRaw("------------------\n\n\r");
        say.listJoined("Packet Type: ", Number::Hex(header.PacketType, 4).text(), "h");
        say.listJoined("Indexes:     ", Number::Hex(header.Indexes, 4).text(), "h");
        say.listJoined("Block Size:  ", Number::Hex(header.BlockSize, 4).text(), "h");
        say.listJoined("Current Pos: ", Number::Hex(Low16(position), 4).text(), "h");
        say.listJoined("Next Header: ", Number::Hex(Low16(header.NextHeader), 4).text(), "h\n");
        say.listRaw("     Packet Descriptions\n\r");
        say.listRaw("     -------------------\n\n\r");
        descriptorNumber = 1;
        return format::Visit::Continue;
    };
    visitor.descriptor = [&](const PacketDescriptor& descriptor, std::uint32_t, std::uint32_t) {
        say.listJoined("     ", Number::Decimal(descriptorNumber++).text(),
                       ".  Packet Type: ", Number::Hex(descriptor.PacketType, 4).text(), "h [",
                       PacketTypeName(descriptor.PacketType), "]");
        say.listJoined("         Length:      ", Number::Hex(Low16(descriptor.Length), 4).text(), "h");
        say.listJoined("         Offset:      ", Number::Hex(Low16(descriptor.Offset), 4).text(), "h\n");
        damage = ListPacket(say, file, descriptor);
        return damage ? format::Visit::Stop : format::Visit::Continue;
    };
    const format::WalkResult walk = format::ScanPrefix(image, visitor, {.stopAfterTypeZeroBlock = true});
    if (walk.end == format::WalkEnd::Damaged) damage = walk.damage;
    if (damage) say.list("*** %s is damaged: %s.", fileName.c_str(), damage);

    say.listRaw("\n\r<EOF>");
    if (pageEnd) say.listRaw("\r\f");
}

}  // namespace usrdef::ops
