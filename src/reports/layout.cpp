// The prefix layout report: every index block and descriptor of a setup file, the printer
// records and a hexadecimal dump of every other packet.
#include <algorithm>
#include <cstdint>
#include <string>

#include "reports/reports.h"
#include "setupfile/open.h"
#include "format/walk.h"

namespace usrdef::reports {

namespace {

using format::PacketDescriptor;
using format::SpecialHeader;

// The most bytes of one packet the dump shows; the rest is counted, not shown.
constexpr std::size_t kDumpLimit = 8000;
// Each byte takes three characters, so a full line is 60 columns before its line end. kDumpLimit
// is a multiple of this (400 full lines), so the count of bytes not shown starts on a line of its
// own.
constexpr std::size_t kDumpBytesPerLine = 20;

// Positions, lengths and offsets are shown as four hexadecimal digits.
constexpr unsigned Low16(std::uint32_t value) { return value & 0xFFFFu; }

// Both operands are 64 bits wide so that 32-bit file values cannot wrap when added: offset
// 0xFFFFFFF0 with size 0x20 gives 0x100000010 and fails, where a 32-bit sum would be 0x10 and
// pass. A range that ends exactly at the end of the file fits.
bool Fits(std::uint64_t offset, std::uint64_t size, std::size_t fileSize) { return offset + size <= fileSize; }

// The fields of a selectable printer or a Default Printer that the report shows.
template <typename Record>
void PrintRecord(app::Run& run, const Record& record) {
    run.ReportPrintf("Name         = %s\n\r", std::string(record.Name()).c_str());
    run.ReportPrintf("PRSName      = %s\n\r", std::string(record.PRS()).c_str());
    // The font description is listed as bytes up to its terminator, or all 27 without one.
    std::string font = "FontDesc     = ";
    for (char byte : record.FontDesc()) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // Plain char may be signed. Without this cast a byte such as 0x9B would shift to a
        // negative value and index before kHex.
        auto value = static_cast<unsigned char>(byte);
        font += kHex[value >> 4];
        font += kHex[value & 0xF];
        font += ' ';
    }
    run.ReportPrintf("%s\n\r", font.c_str());
    // The margins are read as signed 16-bit values, so a stored 0xFFFF prints as -1 and not 65535.
    run.ReportPrintf("TopMarg      = %d\n\r", int{static_cast<std::int16_t>(record.MinTop())});
    run.ReportPrintf("BotMarg      = %d\n\r", int{static_cast<std::int16_t>(record.MinBot())});
    run.ReportPrintf("LefMarg      = %d\n\r", int{static_cast<std::int16_t>(record.MinLef())});
    run.ReportPrintf("RihMarg      = %d\n\r", int{static_cast<std::int16_t>(record.MinRig())});
    run.ReportPrintf("Flags        = %X\n\r", unsigned{record.Flags()});
    run.ReportPrintf("Port         = %X\n\n\r", unsigned{record.Port()});
}

// Dumps the given bytes, 20 to a line, each line ended by "\n\r".
void Dump(app::Run& run, std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Room for 20 bytes of three characters and the two characters of the line end, 62 in all. No
    // terminator is needed because the text goes out with its length.
    char line[kDumpBytesPerLine * 3 + 2];
    std::size_t used = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        line[used++] = kHex[bytes[i] >> 4];
        line[used++] = kHex[bytes[i] & 0xF];
        line[used++] = ' ';
        // Testing i + 1 breaks the line after byte 20 (i = 19) and not before the first byte.
        // Resetting used here is what keeps the buffer from overflowing.
        if ((i + 1) % kDumpBytesPerLine == 0) {
            line[used++] = '\n';
            line[used++] = '\r';
            run.ReportText(std::string_view(line, used));
            used = 0;
        }
    }
    // The rest of a dump goes out without a line end: 45 bytes give two full lines, then 15
    // characters. The newlines that PrintPacket prints after the dump end that line.
    if (used > 0) run.ReportText(std::string_view(line, used));
}

// Prints the packet a descriptor points at.  Why it cannot be shown, or null: only bytes the
// report would read that lie past the end of the file are damage here.
const char* PrintPacket(app::Run& run, std::span<const std::uint8_t> file, const PacketDescriptor& descriptor) {
    switch (descriptor.PacketType) {
        // The Offset and Length of these descriptors are not looked at, so leftover values in them
        // do not count as damage.
        case format::packet::kNotUsed:
        case format::packet::kDeleted: return nullptr;

        case format::packet::kSelectedPrinters:
            for (std::uint32_t k = 0; k < format::EntryCount(descriptor); ++k) {
                // The index is widened before the multiplication, so neither the product nor the
                // sum can wrap and slip past the check below. Entries are checked one at a time,
                // so those before a bad one have already been printed when the damage is returned.
                std::uint64_t at = std::uint64_t{descriptor.Offset} + std::uint64_t{k} * format::kPrinterEntrySize;
                if (!Fits(at, format::kPrinterEntrySize, file.size()))
                    return "a Selected Printers entry runs past the end of the file";
                PrintRecord(run, format::RecordAt<format::p_entry>(file, static_cast<std::size_t>(at)));
            }
            return nullptr;

        case format::packet::kDefaultPrinter:
            // Read as one record whatever its Length says.
            if (!Fits(descriptor.Offset, format::kDefaultPrinterSize, file.size()))
                return "a Default Printer packet runs past the end of the file";
            PrintRecord(run, format::RecordAt<format::DefaultPrinter>(file, descriptor.Offset));
            return nullptr;

        default: {
            // A Length of 8100 dumps 8000 bytes and counts 100. Only the bytes to be dumped must
            // lie inside the file, so a longer packet whose tail runs past the end is not reported
            // as damage.
            std::size_t shown = std::min<std::size_t>(descriptor.Length, kDumpLimit);
            // A packet of no bytes reads nothing, wherever its Offset points.
            if (shown != 0) {
                if (!Fits(descriptor.Offset, shown, file.size())) return "a packet runs past the end of the file";
                Dump(run, file.subspan(descriptor.Offset, shown));
            }
            // True only when the limit cut the dump short, so the subtraction cannot go below
            // zero.
            if (descriptor.Length > shown)
                run.ReportPrintf("(%lu bytes not shown)\n\r", static_cast<unsigned long>(descriptor.Length - shown));
            run.ReportPrintf("\n\n\r");
            return nullptr;
        }
    }
}

}  // namespace

// Tests the two special values and the screen attribute range first, then searches the table. The
// result points at a string literal, so it stays valid and must not be freed. Several types share
// a label, which is why the report prints the number beside it.
const char* PacketTypeName(std::uint16_t type) {
    if (type == 0x0000) return "Not Used";
    if (type == 0xFFFF) return "Deleted Packet";
    if (type >= 0x1A && type <= 0x30) return "Screen Attribute Packet";
    struct Row {
        std::uint16_t type;
        const char* label;
    };
    // No type appears twice and none falls in the range tested above, so the order of the rows
    // does not matter.
    static constexpr Row kTable[] = {
        {0x01, "Reserved"},           {0x02, "Ptr Font Name"},      {0x03, "PS Table List"},
        {0x04, "Font List"},          {0x05, "Reserved"},           {0x06, "Font String Pool"},
        {0x10, "Dict/Thes Path"},     {0x11, "Monitor Attr."},      {0x12, "Misc."},
        {0x13, "CTRL/ALT Key Mapping"}, {0x14, "Doc. Initial Codes"}, {0x15, "Reserved"},
        {0x16, "Reserved"},           {0x17, "Misc."},              {0x18, "Reserved"},
        {0x19, "Reserved"},           {0x50, "Reserved"},           {0x51, "Monitor Attrib."},
        {0x52, "Misc"},               {0x53, "CTRL/ALT Key Mapping"}, {0x54, "Default Printer"},
        {0x55, "Misc."},              {0x56, "Print Options"},      {0x57, "Font List"},
        {0x58, "License #"},          {0x59, "Font String Pool"},   {0x5A, "Doc. Initial Codes"},
        {0x5B, "Reserved"},           {0x5C, "Selected Printers"},  {0x5D, "PS Table List"},
        {0x5E, "Aux. Path Names"},
    };
    for (const Row& row : kTable)
        if (row.type == type) return row.label;
    return "Unknown Packet Type";
}

// Prints while ScanPrefix walks the file, so a damaged file still gives a report up to the point
// of damage. Damage is told in the report text alone and does not change the return value.
int PrintPrefixLayout(app::Run& run, const platform::SetupFileName& fileName) {
    auto setup = setupfile::OpenSetupFile(run.platform, fileName, setupfile::Access::ReadOnly,
                                          "Error opening set file %s.\n\r");
    if (!setup) return -1;
    // A view of setup->bytes, not a copy: setup must stay alive and its bytes unresized until the
    // walk is over.
    std::span<const std::uint8_t> file = setup->bytes;

    run.ReportPrintf("\rPrefix Layout for %12s\n\r", fileName.upper.c_str());
    run.ReportPrintf("==============================\n\n\r");

    // Both callbacks capture these variables by reference, so they carry the numbering and any
    // damage from one call to the next and must outlive the walk.
    int headerNumber = 1;
    int descriptorNumber = 1;
    const char* damage = nullptr;
    format::PrefixVisitor visitor;
    visitor.header = [&](const SpecialHeader& header, std::uint32_t position) {
        run.ReportPrintf("Special Header %02d\n\r", headerNumber++);
        run.ReportPrintf("------------------\n\n\r");
        run.ReportPrintf("Packet Type: %04Xh\n\r", unsigned{header.PacketType});
        run.ReportPrintf("Indexes:     %04Xh\n\r", unsigned{header.Indexes});
        run.ReportPrintf("Block Size:  %04Xh\n\r", unsigned{header.BlockSize});
        // Low16 drops the upper digits, so a position of 0x12345 is shown as 2345h.
        run.ReportPrintf("Current Pos: %04Xh\n\r", Low16(position));
        run.ReportPrintf("Next Header: %04Xh\n\n\r", Low16(header.NextHeader));
        run.ReportPrintf("     Packet Descriptions\n\r");
        run.ReportPrintf("     -------------------\n\n\r");
        // Descriptors are numbered from 1 again within each block, while headerNumber runs on
        // through the file.
        descriptorNumber = 1;
        return format::Visit::Continue;
    };
    // The descriptor's own fields are printed before its packet, so the entry that leads to damage
    // is still listed.
    visitor.descriptor = [&](const PacketDescriptor& descriptor, std::uint32_t, std::uint32_t) {
        run.ReportPrintf("     %d.  Packet Type: %04Xh [%s]\n\r", descriptorNumber++, unsigned{descriptor.PacketType},
                         PacketTypeName(descriptor.PacketType));
        run.ReportPrintf("         Length:      %04Xh\n\r", Low16(descriptor.Length));
        run.ReportPrintf("         Offset:      %04Xh\n\n\r", Low16(descriptor.Offset));
        damage = PrintPacket(run, file, descriptor);
        return damage ? format::Visit::Stop : format::Visit::Continue;
    };
    format::WalkResult walk = format::ScanPrefix(file, visitor, {.stopAfterTypeZeroBlock = true});
    // Damage comes either from the walk itself or from PrintPacket through the descriptor
    // callback. The callback's reason is kept unless the walk ended as damaged.
    if (walk.end == format::WalkEnd::Damaged) damage = walk.damage;
    if (damage) run.ReportPrintf("*** %s is damaged: %s.\n\r", fileName.upper.c_str(), damage);

    run.ReportPrintf("\n\r<EOF>");
    // The form feed ejects the last page, so it is sent only when the report goes to a printer.
    if (run.printerOutput) run.ReportPrintf("\r\f");
    return setup->file->close() ? 0 : -1;
}

}  // namespace usrdef::reports
