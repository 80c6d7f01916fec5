// Test-only builder of setup-file and datafile bytes, written from the file layout by hand and
// independent of the program's own codecs, so that a wrong layout cannot pass its own test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace usrdef::testing {

using Bytes = std::vector<std::uint8_t>;

// A file image that grows as bytes are put into it (gaps are zero).
struct Image {
    Bytes bytes;

    Image& put8(std::size_t at, std::uint8_t value);
    Image& put16(std::size_t at, std::uint16_t value);
    Image& put32(std::size_t at, std::uint32_t value);
    Image& putText(std::size_t at, const std::string& text);  // no terminator added
    Image& putBytes(std::size_t at, const Bytes& data);

    // The 16-byte file header with the setup-file mark 0x11 at byte 9.
    Image& fileHeader();
    // A block header: type, slot count (its own included), block size Indexes x 10, next.
    Image& block(std::size_t at, std::uint16_t type, std::uint16_t indexes, std::uint32_t next);
    // A descriptor slot.
    Image& slot(std::size_t at, std::uint16_t type, std::uint32_t length, std::uint32_t offset);
};

// The fields of a printer record; the text fields are written NUL-terminated.
struct Printer {
    std::string name{};
    std::string prs{};
    std::string font{};
    std::uint16_t top = 0, bottom = 0, left = 0, right = 0;
    std::uint8_t flags = 0, port = 0, serByte = 0, netFlag = 0, formNo = 0;
    std::string netPath{};
    std::string auxPath{};
    std::uint16_t date = 0, time = 0;  // the Default Printer's two extra words
};

Bytes EntryBytes(const Printer& printer);           // 237 bytes
Bytes DefaultPrinterBytes(const Printer& printer);  // 241 bytes

// A setup file of one index block: one selectable printer at 46 and the Default Printer packet
// at 283.
Bytes OneSelectableFile(const Printer& selectable, const Printer& current);

// The bytes of a text, as they are; parts one after the other.
Bytes Of(const std::string& text);
Bytes Joined(std::initializer_list<Bytes> parts);

// A datafile record: name (NUL-padded to 13), packet offset, 241 printer bytes.
Bytes DatafileRecordBytes(const std::string& name, std::uint32_t offset, const Bytes& printer241);

// One write of an undo record: its position, the bytes that were there and the bytes written,
// and the spans (offset, length) of before that the record holds; without them, one span of
// the whole of before (when there is any).
struct UndoWriteBytes {
    std::uint32_t position = 0;
    Bytes before{};
    Bytes written{};
    std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> spans{};
};

// An undo record: mark "UND1", body length, body (name NUL-padded to 13, size before, write
// count, the writes: position, before length, written length, the bytes written, span count,
// the spans: offset, length, bytes before), CRC-32 of all that.
Bytes UndoRecordBytes(const std::string& name, std::uint32_t sizeBefore, const std::vector<UndoWriteBytes>& writes);
// An undo record around any body, with its right length and checksum.
Bytes UndoRecordAround(const Bytes& body);

}  // namespace usrdef::testing
