// The undo file's records: building one from planned writes, its bytes, and reading them back.
#include "format/undo.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "format/bytes.h"

namespace usrdef::format {

namespace {

// Builds, encodes and reads back undo records, which keep both the bytes a run writes and those
// they replace. RecordWrites and AppendUndoRecord work out what each planned write meets; the
// first gives a struct for EncodeUndoRecord, the second emits the same bytes directly. Both
// encoders go through StartRecord, PutWrite for each write and FinishRecord, in that order,
// because the length and checksum are known only at the end. ReadUndoFile checks mark, length and
// checksum before DecodeBody sees a body, and stops at the first record that fails. PutWrite and
// DecodeBody share one layout and must change together.
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;  // reflected form of 0x04C11DB7

// The table of the checksum: each byte's remainder, taken a byte a step.
using CrcTable = std::array<std::uint32_t, 256>;

constexpr CrcTable MakeCrcTable() {
    CrcTable table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Eight steps, one for each bit of the index, lowest bit first. For n = 128, seven shifts
        // bring c to 1 and the eighth gives the polynomial itself, so table[128] is 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr CrcTable kCrcTable = MakeCrcTable();

// A length of n bytes at offset lies inside bytes; no sum can wrap.
bool Holds(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t n) {
    return offset <= bytes.size() && n <= bytes.size() - offset;
}

// One record's body, or nothing when it does not add up.
std::optional<UndoRecord> DecodeBody(std::span<const std::uint8_t> body) {
    // From here on the name, SizeBefore and WriteCount are known to lie inside the body.
    if (body.size() < kUndoWritesAt) return std::nullopt;
    UndoRecord record;
    const char* name = reinterpret_cast<const char*>(body.data());
    std::size_t length = 0;
    while (length < kUndoNameSize && name[length] != '\0') ++length;
    // An empty name is refused, and so is one that fills all 13 bytes without a NUL.
    if (length == 0 || length == kUndoNameSize) return std::nullopt;
    record.fileName.assign(name, length);
    record.sizeBefore = ReadU32le(body, kUndoSizeBeforeAt);
    const std::uint32_t count = ReadU32le(body, kUndoWriteCountAt);
    std::size_t at = kUndoWritesAt;
    // The count is not checked beforehand: a write takes at least 16 bytes of body (its head and a
    // span count), so a count that is too large soon fails a Holds test.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!Holds(body, at, kUndoWriteHeadSize)) return std::nullopt;
        UndoWrite write;
        write.position = ReadU32le(body, at);
        const std::uint32_t beforeLength = ReadU32le(body, at + 4);
        const std::uint32_t writtenLength = ReadU32le(body, at + 8);
        at += kUndoWriteHeadSize;
        // The bytes before are rebuilt from those written, so there cannot be more of them. This
        // also keeps the copy of the first beforeLength bytes below inside write.written.
        if (beforeLength > writtenLength || !Holds(body, at, writtenLength)) return std::nullopt;
        write.written.assign(body.begin() + static_cast<std::ptrdiff_t>(at),
                             body.begin() + static_cast<std::ptrdiff_t>(at + writtenLength));
        at += writtenLength;
        // Starts from the written bytes and lets the spans restore the rest. With ABXDE written
        // over a file ending in ABCD, beforeLength is 4: before starts as ABXD, and a span at
        // offset 2 with the one byte C makes it ABCD.
        write.before.assign(write.written.begin(), write.written.begin() + beforeLength);
        if (!Holds(body, at, 4)) return std::nullopt;
        const std::uint32_t spans = ReadU32le(body, at);
        at += 4;
        // It has 64 bits so that offset plus spanLength cannot wrap.
        std::uint64_t next = 0;  // where the next span may begin
        for (std::uint32_t k = 0; k < spans; ++k) {
            if (!Holds(body, at, kUndoSpanHeadSize)) return std::nullopt;
            const std::uint32_t offset = ReadU32le(body, at);
            const std::uint32_t spanLength = ReadU32le(body, at + 4);
            at += kUndoSpanHeadSize;
            // Spans may touch but not overlap or go back, and an empty one is refused. The span
            // must fit twice: in the bytes before, where it is put, and in the body, where it is
            // read from.
            if (offset < next || spanLength == 0 || !Holds(write.before, offset, spanLength) ||
                !Holds(body, at, spanLength))
                return std::nullopt;
            std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), spanLength,
                        write.before.begin() + static_cast<std::ptrdiff_t>(offset));
            at += spanLength;
            next = std::uint64_t{offset} + spanLength;
        }
        record.writes.push_back(std::move(write));
    }
    // Bytes left over after the last write mean that the counts and the body's length disagree, so
    // the whole record is refused.
    if (at != body.size() || !FitsSetupFile(record)) return std::nullopt;
    return record;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    WriteU32le(out, at, value);
}

// Spans of before that differ from written closer than this are one span: a span's head
// costs as much.
constexpr std::size_t kSpanGap = kUndoSpanHeadSize;

// The first index in [from, to) where a and b differ, or `to`.
std::size_t FirstDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t from,
                            std::size_t to) {
    // Both views must reach `to`, since only the range of a is bounded here. The result is an
    // index from the start of a, not from `from`.
    return static_cast<std::size_t>(std::mismatch(a.data() + from, a.data() + to, b.data() + from).first - a.data());
}

// Appends one write: its head, the bytes written, and the spans of the bytes before.
void PutWrite(std::vector<std::uint8_t>& out, std::uint32_t position, std::span<const std::uint8_t> before,
              std::span<const std::uint8_t> written) {
    // The bytes before must be no more than those written: the search for differences reads both
    // up to before.size(), and DecodeBody refuses anything else.
    PutU32(out, position);
    PutU32(out, static_cast<std::uint32_t>(before.size()));
    PutU32(out, static_cast<std::uint32_t>(written.size()));
    out.insert(out.end(), written.begin(), written.end());
    // An index rather than a pointer, because the appends below may move the vector's storage. The
    // zero put here is replaced once the spans are counted.
    const std::size_t countAt = out.size();
    PutU32(out, 0);
    std::uint32_t spans = 0;
    const std::size_t size = before.size();
    for (std::size_t i = FirstDifference(before, written, 0, size); i < size;
         i = FirstDifference(before, written, i, size)) {
        // The span grows while the next difference comes within the gap.
        std::size_t end = i + 1;  // one past the last differing byte of the span
        // Differences at 0 and 8 make one span of 9 bytes: from end = 1 the search covers indexes
        // 1 to 8 and finds the second. Differences at 0 and 9 make two spans, as the eight equal
        // bytes between them end the first.
        for (;;) {
            const std::size_t within = std::min(size, end + kSpanGap);
            const std::size_t next = FirstDifference(before, written, end, within);
            if (next == within) break;
            end = next + 1;
        }
        PutU32(out, static_cast<std::uint32_t>(i));
        PutU32(out, static_cast<std::uint32_t>(end - i));
        out.insert(out.end(), before.begin() + static_cast<std::ptrdiff_t>(i),
                   before.begin() + static_cast<std::ptrdiff_t>(end));
        ++spans;
        i = end;
    }
    WriteU32le(out, countAt, spans);
}

// Appends the head of a record and gives where its body begins.
std::size_t StartRecord(std::vector<std::uint8_t>& out, std::string_view fileName, std::uint32_t sizeBefore,
                        std::size_t writes) {
    out.insert(out.end(), kUndoMark, kUndoMark + kUndoMarkSize);
    PutU32(out, 0);  // the body's length, once it is known
    const std::size_t body = out.size();
    // The zeros pad the name. At most 12 characters are copied over them, so byte 12 of the body
    // stays NUL, which DecodeBody needs to find the name's end.
    out.resize(body + kUndoWritesAt, 0);
    std::copy_n(fileName.begin(), std::min(fileName.size(), kUndoNameSize - 1),
                out.begin() + static_cast<std::ptrdiff_t>(body));
    WriteU32le(out, body + kUndoSizeBeforeAt, sizeBefore);
    // The count is written before the writes are, so the caller must append exactly this many with
    // PutWrite.
    WriteU32le(out, body + kUndoWriteCountAt, static_cast<std::uint32_t>(writes));
    return body;
}

// Fills in the body's length and appends the checksum.
void FinishRecord(std::vector<std::uint8_t>& out, std::size_t body) {
    const std::size_t start = body - kUndoHeadSize;
    // BodyLength leaves out the head and the checksum. It has to be in place before the next line,
    // because the checksum covers the head too. A record without writes has a body of 21 bytes and
    // takes 33 in all.
    WriteU32le(out, start + kUndoMarkSize, static_cast<std::uint32_t>(out.size() - body));
    // The checksum is computed before PutU32 grows the vector, so the span over it is still valid
    // then and the checksum does not cover itself.
    PutU32(out, Crc32(std::span<const std::uint8_t>(out).subspan(start)));
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // Each step folds one byte into the low end of the register and moves the other 24 bits down.
    // Empty input leaves the initial value, which the final inversion turns into 0.
    for (const std::uint8_t byte : bytes) crc = kCrcTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

UndoRecord RecordWrites(std::string_view fileName, std::span<const std::uint8_t> image,
                        std::span<const PlannedWrite> writes) {
    UndoRecord record;
    record.fileName = std::string(fileName);
    record.sizeBefore = static_cast<std::uint32_t>(image.size());
    record.writes.reserve(writes.size());
    std::uint64_t size = image.size();  // the file's size after the writes so far
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const PlannedWrite& planned = writes[i];
        const std::uint64_t position = planned.position;
        const std::uint64_t end = position + planned.bytes.size();
        UndoWrite write;
        write.position = planned.position;
        // A write that starts at or past the current end meets nothing, and its before stays
        // empty.
        if (position < size) {
            // What the file holds there: the image, then each earlier write over it.
            const std::uint64_t keep = std::min(end, size);
            write.before.resize(static_cast<std::size_t>(keep - position));
            const std::uint64_t fromImage = std::min<std::uint64_t>(keep, image.size());
            // After an earlier write has lengthened the file, position can lie past the image, and
            // then nothing is copied from it.
            if (position < fromImage)
                std::copy(image.begin() + static_cast<std::ptrdiff_t>(position),
                          image.begin() + static_cast<std::ptrdiff_t>(fromImage), write.before.begin());
            // The earlier writes are laid over in list order, so where several overlap the latest
            // one wins, as it does in the file. An empty overlap gives from >= to and copies
            // nothing.
            for (std::size_t j = 0; j < i; ++j) {
                const std::uint64_t from = std::max<std::uint64_t>(position, writes[j].position);
                const std::uint64_t to = std::min<std::uint64_t>(keep, writes[j].position + writes[j].bytes.size());
                for (std::uint64_t k = from; k < to; ++k)
                    write.before[static_cast<std::size_t>(k - position)] =
                        writes[j].bytes[static_cast<std::size_t>(k - writes[j].position)];
            }
        }
        write.written.assign(planned.bytes.begin(), planned.bytes.end());
        size = std::max(size, end);
        record.writes.push_back(std::move(write));
    }
    return record;
}

std::uint32_t SizeAfter(const UndoRecord& record) {
    std::uint64_t size = record.sizeBefore;
    // A write inside the file leaves the size alone. The sum is taken in 64 bits and the result is
    // capped at the largest 32-bit value instead of wrapping.
    for (const UndoWrite& write : record.writes)
        size = std::max<std::uint64_t>(size, std::uint64_t{write.position} + write.written.size());
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
}

std::vector<std::uint8_t> EncodeUndoRecord(const UndoRecord& record) {
    std::vector<std::uint8_t> out;
    const std::size_t body = StartRecord(out, record.fileName, record.sizeBefore, record.writes.size());
    for (const UndoWrite& write : record.writes) PutWrite(out, write.position, write.before, write.written);
    FinishRecord(out, body);
    return out;
}

void AppendUndoRecord(std::vector<std::uint8_t>& out, std::string_view fileName, std::span<const std::uint8_t> image,
                      std::span<const PlannedWrite> writes) {
    const std::size_t body = StartRecord(out, fileName, static_cast<std::uint32_t>(image.size()), writes.size());
    // One buffer serves all the writes; assign below resets it to zeros each time.
    std::vector<std::uint8_t> before;
    std::uint64_t size = image.size();  // the file's size after the writes so far
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const PlannedWrite& write = writes[i];
        const std::uint64_t position = write.position;
        const std::uint64_t end = position + write.bytes.size();
        // At or past the current end keep equals position, so before becomes empty instead of its
        // length going negative.
        const std::uint64_t keep = position < size ? std::min(end, size) : position;
        // What the file holds there: the image, then each earlier write over it; a gap that
        // an earlier write left is zeros.
        before.assign(static_cast<std::size_t>(keep - position), 0);
        const std::uint64_t fromImage = std::min<std::uint64_t>(keep, image.size());
        if (position < fromImage)
            std::copy(image.begin() + static_cast<std::ptrdiff_t>(position),
                      image.begin() + static_cast<std::ptrdiff_t>(fromImage), before.begin());
        for (std::size_t j = 0; j < i; ++j) {
            const std::uint64_t from = std::max<std::uint64_t>(position, writes[j].position);
            const std::uint64_t to = std::min<std::uint64_t>(keep, writes[j].position + writes[j].bytes.size());
            if (from < to)
                std::copy(writes[j].bytes.begin() + static_cast<std::ptrdiff_t>(from - writes[j].position),
                          writes[j].bytes.begin() + static_cast<std::ptrdiff_t>(to - writes[j].position),
                          before.begin() + static_cast<std::ptrdiff_t>(from - position));
        }
        PutWrite(out, write.position, before, write.bytes);
        size = std::max(size, end);
    }
    FinishRecord(out, body);
}

bool FitsSetupFile(const UndoRecord& record) {
    if (record.sizeBefore > kMaxSetupFileSize) return false;
    // Testing the position first keeps the subtraction from wrapping. A write may end exactly at
    // the limit: at position 16777210, 6 bytes fit and 7 do not.
    for (const UndoWrite& write : record.writes)
        if (write.position > kMaxSetupFileSize ||
            std::max(write.written.size(), write.before.size()) > kMaxSetupFileSize - write.position)
            return false;
    return true;
}

UndoFileRead ReadUndoFile(const UndoFileBytes& read, std::size_t most) {
    UndoFileRead result;
    std::vector<std::uint8_t> bytes;  // the record being read: head, body and checksum
    // Whether all of [from, from + n) of the record was read, at position of the file.
    auto fill = [&](std::uint64_t position, std::size_t from, std::size_t n) {
        // A short read is not a failure: it only ends the loop, as at the normal end of the file.
        // A negative result also sets failed, which lets the caller tell the two apart.
        const std::ptrdiff_t got = read(position, std::span<std::uint8_t>(bytes).subspan(from, n));
        if (got < 0) result.failed = true;
        return got == static_cast<std::ptrdiff_t>(n);
    };
    std::uint64_t at = 0;
    try {
        while (result.records.size() < most) {
            bytes.resize(kUndoHeadSize);
            if (!fill(at, 0, kUndoHeadSize)) break;
            if (!std::equal(kUndoMark, kUndoMark + kUndoMarkSize, bytes.begin())) break;
            const std::uint32_t bodyLength = ReadU32le(bytes, kUndoMarkSize);
            // Tested before the buffer grows, so that a damaged length cannot ask for more than
            // the bound.
            if (bodyLength > kMaxUndoBodySize) break;
            const std::size_t checksumAt = kUndoHeadSize + bodyLength;
            // Growing keeps the 8 head bytes already read, which the checksum needs.
            bytes.resize(checksumAt + kUndoChecksumSize);
            if (!fill(at + kUndoHeadSize, kUndoHeadSize, bodyLength + kUndoChecksumSize)) break;
            const std::span<const std::uint8_t> record(bytes);
            if (Crc32(record.first(checksumAt)) != ReadU32le(bytes, checksumAt)) break;
            // A matching checksum shows only that the bytes are as written; DecodeBody still has
            // to check that the counts and lengths agree.
            std::optional<UndoRecord> decoded = DecodeBody(record.subspan(kUndoHeadSize, bodyLength));
            if (!decoded) break;
            result.records.push_back(std::move(*decoded));
            // checksumAt already counts the head, so this moves past the whole record.
            at += checksumAt + kUndoChecksumSize;
        }
    } catch (const std::bad_alloc&) {
        // The records decoded before this one stay in the result.
        result.failed = true;
    }
    return result;
}

std::vector<UndoRecord> ParseUndoFile(std::span<const std::uint8_t> bytes) {
    const UndoFileBytes inMemory = [bytes](std::uint64_t position, std::span<std::uint8_t> out) {
        // Returning 0 at the end and a short count near it follows the contract of UndoFileBytes,
        // so a cut record ends the reading just as it does in a file.
        if (position >= bytes.size()) return std::ptrdiff_t{0};
        const std::size_t n = std::min(out.size(), static_cast<std::size_t>(bytes.size() - position));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), n, out.begin());
        return static_cast<std::ptrdiff_t>(n);
    };
    return ReadUndoFile(inMemory).records;
}

}  // namespace usrdef::format
