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
// A record that is cut short, whose mark or checksum is wrong, whose body does not add up, or
// that describes more than a setup file can be, ends the file: it and everything after it are
// ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/records.h"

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

// No record describes more than a setup file can be (kMaxSetupFileSize, see there): one whose
// size before, or the end of one of whose writes, lies past that is damaged.  Its body holds
// the bytes its writes put there and the bytes they met, each within one such file, so that a
// body longer than twice that is not even read (the heads of the few writes of a real pass are
// nothing beside it).
constexpr std::uint64_t kMaxUndoBodySize = 2 * kMaxSetupFileSize;

// True when the record describes no more than a setup file can be: its size before and every
// write lie inside kMaxSetupFileSize.
bool FitsSetupFile(const UndoRecord& record);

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

// Reads up to out.size() bytes of an undo file at position, fewer only where the file ends;
// -1 when the read failed.
using UndoFileBytes = std::function<std::ptrdiff_t(std::uint64_t position, std::span<std::uint8_t> out)>;

struct UndoFileRead {
    std::vector<UndoRecord> records;  // the whole records, in file order
    bool failed = false;              // a read failed (or there was no memory for a record)
};

// The whole records of an undo file, in file order, read one at a time and each against the
// bounds above, so that what the file claims never costs more than one record a setup file
// can need: up to the first that is cut short or damaged, and no more than `most`.
UndoFileRead ReadUndoFile(const UndoFileBytes& read, std::size_t most = std::numeric_limits<std::size_t>::max());

// The whole records of an undo file held in memory, as ReadUndoFile reads them.
std::vector<UndoRecord> ParseUndoFile(std::span<const std::uint8_t> bytes);

}  // namespace usrdef::format
