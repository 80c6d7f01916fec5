// The undo file USRDEF.UND: what a run that writes setup files records about each file before
// it writes it, so that the run can be backed out.  Pure layouts: no platform, no console.
//
// The file is a sequence of records, one per setup file a pass is about to change, in the order
// they were written; a file changed twice in one run has two records.  Each record:
//
//   offset  size  field
//   0       4     mark "UND1"
//   4       4     BodyLength: the bytes of the body that follows, little-endian
//   8       n     body
//   8+n     4     CRC-32 (the ISO-HDLC polynomial of zlib and PNG) of bytes 0 .. 8+n-1
//
// and the body:
//
//   0       13    FileName: the upper-cased 8.3 name, NUL-padded
//   13      4     SizeBefore: the file's size before the first write
//   17      4     WriteCount
//   21      ...   WriteCount writes, in the order they were made, each:
//                 Position (4), BeforeLength (4), WrittenLength (4), the WrittenLength bytes
//                 written, SpanCount (4), then SpanCount spans of the bytes that were there
//                 before where they differ from those written: Offset (4) and Length (4) from
//                 Position, then the Length bytes before.  The bytes before are BeforeLength of
//                 them (fewer than WrittenLength when the write reached past the end the file
//                 had then): the bytes written, with the spans put over them.  Spans lie inside
//                 BeforeLength, in order, apart.
//
// A record that is cut short, whose mark or checksum is wrong, or whose body does not add up,
// ends the file: it and everything after it are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace usrdef::format {

constexpr const char* kUndoFileName = "USRDEF.UND";

constexpr std::size_t kUndoMarkSize = 4;
constexpr std::uint8_t kUndoMark[kUndoMarkSize] = {'U', 'N', 'D', '1'};
constexpr std::size_t kUndoHeadSize = 8;        // mark and BodyLength
constexpr std::size_t kUndoChecksumSize = 4;    // the CRC-32 after the body
constexpr std::size_t kUndoNameSize = 13;       // FileName, as in the datafile
constexpr std::size_t kUndoSizeBeforeAt = 13;   // SizeBefore, inside the body
constexpr std::size_t kUndoWriteCountAt = 17;   // WriteCount, inside the body
constexpr std::size_t kUndoWritesAt = 21;       // the first write, inside the body
constexpr std::size_t kUndoWriteHeadSize = 12;  // Position, BeforeLength, WrittenLength
constexpr std::size_t kUndoSpanHeadSize = 8;    // Offset, Length

// One write as the run made it.
struct UndoWrite {
    std::uint32_t position = 0;
    std::vector<std::uint8_t> before;   // the bytes that were there
    std::vector<std::uint8_t> written;  // the bytes the run wrote
    bool operator==(const UndoWrite&) const = default;
};

// What one pass did to one setup file.
struct UndoRecord {
    std::string fileName;  // upper-cased 8.3 name, at most 12 characters
    std::uint32_t sizeBefore = 0;
    std::vector<UndoWrite> writes;
    bool operator==(const UndoRecord&) const = default;
};

// A write a pass is about to make: where and which bytes.
struct PlannedWrite {
    std::uint32_t position = 0;
    std::span<const std::uint8_t> bytes;
};

// The CRC-32 of bytes (reflected polynomial 0xEDB88320, initial and final value 0xFFFFFFFF).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// The undo record of writes made in order to a file whose bytes are image: each write's bytes
// before are those it meets, earlier writes of the list included.
UndoRecord RecordWrites(std::string_view fileName, std::span<const std::uint8_t> image,
                        std::span<const PlannedWrite> writes);

// The file's size once the record's writes were made.
std::uint32_t SizeAfter(const UndoRecord& record);

// The bytes of one record, checksum included.  The name is cut to 12 characters.
std::vector<std::uint8_t> EncodeUndoRecord(const UndoRecord& record);

// Appends to out the bytes of the record of writes made in order to the file whose bytes are
// image: EncodeUndoRecord(RecordWrites(...)) without the record in between.
void AppendUndoRecord(std::vector<std::uint8_t>& out, std::string_view fileName, std::span<const std::uint8_t> image,
                      std::span<const PlannedWrite> writes);

// The whole records of an undo file, in file order, up to the first that is cut short or
// damaged.
std::vector<UndoRecord> ParseUndoFile(std::span<const std::uint8_t> bytes);

}  // namespace usrdef::format
