// The structures of a setup file's prefix and the two printer records, decoded from and
// encoded to their little-endian bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "format/bytes.h"

namespace usrdef::format {

// A setup file holds a few KiB.  Its prefix counts in 32-bit offsets, but that does not make
// 4 GiB a real size: a larger file than this is not read, whatever its header says.
constexpr std::uint64_t kMaxSetupFileSize = 16 * 1024 * 1024;

// The file header: 16 bytes, of which only one is understood.
constexpr std::size_t kFileHeaderSize = 16;
constexpr std::size_t kFileHeaderMarkOffset = 9;  // holds kFileHeaderMark in every setup file
constexpr std::uint8_t kFileHeaderMark = 0x11;

// True when the file starts with a whole file header carrying the setup-file mark.
bool HasSetupFileHeader(std::span<const std::uint8_t> file);

// The first index block's header stands directly behind the file header.
constexpr std::uint32_t kFirstHeaderPosition = 16;

// Packet types the program acts on or writes.
namespace packet {
constexpr std::uint16_t kNotUsed = 0x0000;         // empty slot
constexpr std::uint16_t kDefaultPrinter = 0x54;    // one DefaultPrinter record
constexpr std::uint16_t kSelectedPrinters = 0x5C;  // Length / 237 p_entry records
constexpr std::uint16_t kDeleted = 0xFFFF;         // free space that once held a packet
constexpr std::uint16_t kProgramBlock = 0xFFFB;    // type of index blocks this program appends
}  // namespace packet

constexpr std::size_t kPrinterEntrySize = 237;    // one selectable printer
constexpr std::size_t kDefaultPrinterSize = 241;  // the entry, then Date and Time

// The head of one index block; its own 10-byte slot counts among Indexes.
constexpr std::size_t kSpecialHeaderSize = 10;
namespace header {
constexpr std::size_t kPacketType = 0;  // 16 bits
constexpr std::size_t kIndexes = 2;     // 16 bits
constexpr std::size_t kBlockSize = 4;   // 16 bits
constexpr std::size_t kNextHeader = 6;  // 32 bits
}  // namespace header
struct SpecialHeader {
    std::uint16_t PacketType = 0;  // block type
    std::uint16_t Indexes = 0;     // slots in the block, this header's own included
    std::uint16_t BlockSize = 0;   // Indexes x 10; written, never relied on
    std::uint32_t NextHeader = 0;  // position of the next block's header; 0 ends the chain
};
SpecialHeader DecodeSpecialHeader(std::span<const std::uint8_t, kSpecialHeaderSize> raw);
void EncodeSpecialHeader(const SpecialHeader& header, std::span<std::uint8_t, kSpecialHeaderSize> out);

// One slot of an index block: where a packet of which type lies.
constexpr std::size_t kDescriptorSize = 10;
namespace descriptor {
constexpr std::size_t kPacketType = 0;  // 16 bits
constexpr std::size_t kLength = 2;      // 32 bits
constexpr std::size_t kOffset = 6;      // 32 bits
}  // namespace descriptor

// The block a restore appends when a file has no room for a Default Printer packet: its
// header, one Default Printer descriptor and empty slots, then the record.
constexpr std::uint16_t kAppendedBlockSlots = 5;
constexpr std::uint32_t kAppendedBlockSize = kAppendedBlockSlots * static_cast<std::uint32_t>(kDescriptorSize);

struct PacketDescriptor {
    std::uint16_t PacketType = 0;
    std::uint32_t Length = 0;  // bytes of packet data
    std::uint32_t Offset = 0;  // position of the packet data
};
PacketDescriptor DecodePacketDescriptor(std::span<const std::uint8_t, kDescriptorSize> raw);
void EncodePacketDescriptor(const PacketDescriptor& descriptor, std::span<std::uint8_t, kDescriptorSize> out);

// The number of selectable printers a Selected Printers packet holds; a remainder of less
// than one entry is ignored.
constexpr std::uint32_t EntryCount(const PacketDescriptor& packet) {
    return packet.Length / static_cast<std::uint32_t>(kPrinterEntrySize);
}

// The position of entry k of a Selected Printers packet; the caller has checked that the
// packet's entries lie inside the file, so that the sum cannot wrap.
constexpr std::uint32_t EntryPosition(const PacketDescriptor& packet, std::uint32_t k) {
    return packet.Offset + k * static_cast<std::uint32_t>(kPrinterEntrySize);
}

// Layout of a printer record (a selectable printer; the front of the Default Printer).
namespace field {
constexpr TextField Name{0, 37};       // printer name
constexpr TextField PRS{37, 13};       // printer resource (.PRS) file
constexpr TextField FontDesc{50, 27};  // initial font, a NUL-terminated byte string
constexpr std::size_t MinTop = 77;     // 16-bit minimum margins
constexpr std::size_t MinBot = 79;
constexpr std::size_t MinLef = 81;
constexpr std::size_t MinRig = 83;
constexpr std::size_t Flags = 85;  // 1 marks the current default in the Selected Printers
constexpr std::size_t Port = 86;
constexpr std::size_t SerByte = 87;
constexpr std::size_t NetFlag = 88;
constexpr std::size_t FormNo = 89;
constexpr TextField NetPATH{90, 80};   // network print queue
constexpr TextField AuxPATH{170, 67};  // a second path
constexpr std::size_t Date = 237;      // Default Printer only; never interpreted
constexpr std::size_t Time = 239;
}  // namespace field

// A printer record that keeps its raw bytes: fields are read from them and written into them,
// so every byte the program does not change goes back to the file as it was read.
template <std::size_t Size>
struct PrinterRecord {
    std::array<std::uint8_t, Size> raw{};

    std::string_view Name() const { return FieldText(raw, field::Name); }
    std::string_view PRS() const { return FieldText(raw, field::PRS); }
    std::string_view FontDesc() const { return FieldText(raw, field::FontDesc); }
    std::string_view NetPATH() const { return FieldText(raw, field::NetPATH); }
    std::string_view AuxPATH() const { return FieldText(raw, field::AuxPATH); }
    std::uint16_t MinTop() const { return ReadU16le(raw, field::MinTop); }
    std::uint16_t MinBot() const { return ReadU16le(raw, field::MinBot); }
    std::uint16_t MinLef() const { return ReadU16le(raw, field::MinLef); }
    std::uint16_t MinRig() const { return ReadU16le(raw, field::MinRig); }
    std::uint8_t Flags() const { return raw[field::Flags]; }
    std::uint8_t Port() const { return raw[field::Port]; }
    std::uint8_t SerByte() const { return raw[field::SerByte]; }
    std::uint8_t NetFlag() const { return raw[field::NetFlag]; }
    std::uint8_t FormNo() const { return raw[field::FormNo]; }

    void setFlags(std::uint8_t value) { raw[field::Flags] = value; }
    // Copies at most `bound` characters of text into the field: a shorter text is followed by
    // NUL bytes up to `bound`, a longer one is cut without a terminator, and the bytes from
    // `bound` on are not touched.
    void setText(TextField field, std::string_view text, std::size_t bound) {
        for (std::size_t i = 0; i < bound && i < field.width; ++i)
            raw[field.offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
    }
    void setMargins(std::uint16_t value) {
        for (std::size_t offset : {field::MinTop, field::MinBot, field::MinLef, field::MinRig})
            WriteU16le(raw, offset, value);
    }
};

struct p_entry : PrinterRecord<kPrinterEntrySize> {};

struct DefaultPrinter : PrinterRecord<kDefaultPrinterSize> {
    std::uint16_t Date() const { return ReadU16le(raw, field::Date); }
    std::uint16_t Time() const { return ReadU16le(raw, field::Time); }
    // Copies a selectable printer over the front of the record; Date and Time stay.
    void overlay(const p_entry& entry) {
        for (std::size_t i = 0; i < kPrinterEntrySize; ++i) raw[i] = entry.raw[i];
    }
};

// A file's bytes behind reads that fail past the end instead of trusting the caller: every
// read gives nothing unless all the bytes it needs lie inside the view.
class ByteView {
public:
    explicit ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    bool contains(std::uint64_t offset, std::uint64_t length) const { return Fits(offset, length, bytes_.size()); }

    // The bytes [offset, offset + length).
    std::optional<std::span<const std::uint8_t>> slice(std::uint64_t offset, std::uint64_t length) const {
        if (!contains(offset, length)) return std::nullopt;
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    template <std::size_t Size>
    std::optional<std::span<const std::uint8_t, Size>> fixed(std::uint64_t offset) const {
        if (!contains(offset, Size)) return std::nullopt;
        return bytes_.subspan(static_cast<std::size_t>(offset)).template first<Size>();
    }
    // A copy of the record of type Record (p_entry or DefaultPrinter) at offset.
    template <typename Record>
    std::optional<Record> record(std::uint64_t offset) const {
        auto raw = fixed<std::tuple_size_v<decltype(Record::raw)>>(offset);
        if (!raw) return std::nullopt;
        Record record;
        std::copy(raw->begin(), raw->end(), record.raw.begin());
        return record;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace usrdef::format
