// The undo file's records: building one from planned writes, its bytes, and reading them back.
#include "format/undo.h"

#include <algorithm>
#include <array>
#include <optional>

#include "format/bytes.h"

namespace usrdef::format {

namespace {

constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;  // reflected form of 0x04C11DB7

// Eight tables, so that the checksum takes eight bytes a step (slicing by eight): table 0 is
// the classic one, table k continues table k - 1 by one more zero byte.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::size_t t = 1; t < tables.size(); ++t)
        for (std::size_t n = 0; n < 256; ++n)
            tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFFu];
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

// A length of n bytes at offset lies inside bytes; no sum can wrap.
bool Holds(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t n) {
    return offset <= bytes.size() && n <= bytes.size() - offset;
}

// One record's body, or nothing when it does not add up.
std::optional<UndoRecord> DecodeBody(std::span<const std::uint8_t> body) {
    if (body.size() < kUndoWritesAt) return std::nullopt;
    UndoRecord record;
    const char* name = reinterpret_cast<const char*>(body.data());
    std::size_t length = 0;
    while (length < kUndoNameSize && name[length] != '\0') ++length;
    if (length == 0 || length == kUndoNameSize) return std::nullopt;
    record.fileName.assign(name, length);
    record.sizeBefore = readU32le(body, kUndoSizeBeforeAt);
    std::uint32_t count = readU32le(body, kUndoWriteCountAt);
    std::size_t at = kUndoWritesAt;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!Holds(body, at, kUndoWriteHeadSize)) return std::nullopt;
        UndoWrite write;
        write.position = readU32le(body, at);
        std::uint32_t beforeLength = readU32le(body, at + 4);
        std::uint32_t writtenLength = readU32le(body, at + 8);
        at += kUndoWriteHeadSize;
        if (beforeLength > writtenLength) return std::nullopt;
        if (!Holds(body, at, beforeLength)) return std::nullopt;
        write.before.assign(body.begin() + static_cast<std::ptrdiff_t>(at),
                            body.begin() + static_cast<std::ptrdiff_t>(at + beforeLength));
        at += beforeLength;
        if (!Holds(body, at, writtenLength)) return std::nullopt;
        write.written.assign(body.begin() + static_cast<std::ptrdiff_t>(at),
                             body.begin() + static_cast<std::ptrdiff_t>(at + writtenLength));
        at += writtenLength;
        record.writes.push_back(std::move(write));
    }
    if (at != body.size()) return std::nullopt;
    return record;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    const auto& t = kCrcTables;
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        const std::uint32_t low = crc ^ readU32le(bytes, i);
        const std::uint32_t high = readU32le(bytes, i + 4);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
              t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^ t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
    }
    for (; i < bytes.size(); ++i) crc = t[0][(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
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
        if (position < size) {
            // What the file holds there: the image, then each earlier write over it.
            const std::uint64_t keep = std::min(end, size);
            write.before.resize(static_cast<std::size_t>(keep - position));
            const std::uint64_t fromImage = std::min<std::uint64_t>(keep, image.size());
            if (position < fromImage)
                std::copy(image.begin() + static_cast<std::ptrdiff_t>(position),
                          image.begin() + static_cast<std::ptrdiff_t>(fromImage), write.before.begin());
            for (std::size_t j = 0; j < i; ++j) {
                const std::uint64_t from = std::max<std::uint64_t>(position, writes[j].position);
                const std::uint64_t to = std::min<std::uint64_t>(keep, writes[j].position + writes[j].bytes.size());
                for (std::uint64_t k = from; k < to; ++k)
                    write.before[static_cast<std::size_t>(k - position)] = writes[j].bytes[static_cast<std::size_t>(k - writes[j].position)];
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
    for (const UndoWrite& write : record.writes) size = std::max<std::uint64_t>(size, std::uint64_t{write.position} + write.written.size());
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
}

std::vector<std::uint8_t> EncodeUndoRecord(const UndoRecord& record) {
    std::size_t bodySize = kUndoWritesAt;
    for (const UndoWrite& write : record.writes) bodySize += kUndoWriteHeadSize + write.before.size() + write.written.size();
    std::vector<std::uint8_t> out(kUndoHeadSize + bodySize + kUndoChecksumSize, 0);
    std::copy(kUndoMark, kUndoMark + kUndoMarkSize, out.begin());
    writeU32le(out, kUndoMarkSize, static_cast<std::uint32_t>(bodySize));
    const std::size_t body = kUndoHeadSize;
    const std::size_t nameLength = std::min(record.fileName.size(), kUndoNameSize - 1);
    std::copy_n(record.fileName.begin(), nameLength, out.begin() + static_cast<std::ptrdiff_t>(body));
    writeU32le(out, body + kUndoSizeBeforeAt, record.sizeBefore);
    writeU32le(out, body + kUndoWriteCountAt, static_cast<std::uint32_t>(record.writes.size()));
    std::size_t at = body + kUndoWritesAt;
    for (const UndoWrite& write : record.writes) {
        writeU32le(out, at, write.position);
        writeU32le(out, at + 4, static_cast<std::uint32_t>(write.before.size()));
        writeU32le(out, at + 8, static_cast<std::uint32_t>(write.written.size()));
        at += kUndoWriteHeadSize;
        at = static_cast<std::size_t>(std::copy(write.before.begin(), write.before.end(), out.begin() + static_cast<std::ptrdiff_t>(at)) - out.begin());
        at = static_cast<std::size_t>(std::copy(write.written.begin(), write.written.end(), out.begin() + static_cast<std::ptrdiff_t>(at)) - out.begin());
    }
    const std::size_t checksumAt = kUndoHeadSize + bodySize;
    writeU32le(out, checksumAt, Crc32(std::span<const std::uint8_t>(out).first(checksumAt)));
    return out;
}

void AppendUndoRecord(std::vector<std::uint8_t>& out, std::string_view fileName, std::span<const std::uint8_t> image,
                      std::span<const PlannedWrite> writes) {
    // The length before each write: what the file holds at its position then.
    std::size_t bodySize = kUndoWritesAt;
    std::uint64_t size = image.size();
    for (const PlannedWrite& write : writes) {
        const std::uint64_t end = std::uint64_t{write.position} + write.bytes.size();
        const std::uint64_t before = write.position < size ? std::min(end, size) - write.position : 0;
        bodySize += kUndoWriteHeadSize + static_cast<std::size_t>(before) + write.bytes.size();
        size = std::max(size, end);
    }
    const std::size_t start = out.size();
    out.resize(start + kUndoHeadSize + bodySize + kUndoChecksumSize, 0);
    const std::span<std::uint8_t> record = std::span<std::uint8_t>(out).subspan(start);
    std::copy(kUndoMark, kUndoMark + kUndoMarkSize, record.begin());
    writeU32le(record, kUndoMarkSize, static_cast<std::uint32_t>(bodySize));
    const std::size_t body = kUndoHeadSize;
    std::copy_n(fileName.begin(), std::min(fileName.size(), kUndoNameSize - 1), record.begin() + body);
    writeU32le(record, body + kUndoSizeBeforeAt, static_cast<std::uint32_t>(image.size()));
    writeU32le(record, body + kUndoWriteCountAt, static_cast<std::uint32_t>(writes.size()));
    std::size_t at = body + kUndoWritesAt;
    size = image.size();
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const PlannedWrite& write = writes[i];
        const std::uint64_t position = write.position;
        const std::uint64_t end = position + write.bytes.size();
        const std::uint64_t keep = position < size ? std::min(end, size) : position;
        const auto beforeLength = static_cast<std::size_t>(keep - position);
        writeU32le(record, at, write.position);
        writeU32le(record, at + 4, static_cast<std::uint32_t>(beforeLength));
        writeU32le(record, at + 8, static_cast<std::uint32_t>(write.bytes.size()));
        at += kUndoWriteHeadSize;
        // The image, then each earlier write over it; a gap an earlier write left is zeros.
        const std::uint64_t fromImage = std::min<std::uint64_t>(keep, image.size());
        if (position < fromImage)
            std::copy(image.begin() + static_cast<std::ptrdiff_t>(position),
                      image.begin() + static_cast<std::ptrdiff_t>(fromImage), record.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t j = 0; j < i; ++j) {
            const std::uint64_t from = std::max<std::uint64_t>(position, writes[j].position);
            const std::uint64_t to = std::min<std::uint64_t>(keep, writes[j].position + writes[j].bytes.size());
            if (from < to)
                std::copy(writes[j].bytes.begin() + static_cast<std::ptrdiff_t>(from - writes[j].position),
                          writes[j].bytes.begin() + static_cast<std::ptrdiff_t>(to - writes[j].position),
                          record.begin() + static_cast<std::ptrdiff_t>(at + (from - position)));
        }
        at += beforeLength;
        std::copy(write.bytes.begin(), write.bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
        at += write.bytes.size();
        size = std::max(size, end);
    }
    const std::size_t checksumAt = kUndoHeadSize + bodySize;
    writeU32le(record, checksumAt, Crc32(record.first(checksumAt)));
}

std::vector<UndoRecord> ParseUndoFile(std::span<const std::uint8_t> bytes) {
    std::vector<UndoRecord> records;
    std::size_t at = 0;
    while (Holds(bytes, at, kUndoHeadSize)) {
        if (!std::equal(kUndoMark, kUndoMark + kUndoMarkSize, bytes.begin() + static_cast<std::ptrdiff_t>(at))) break;
        std::size_t bodyLength = readU32le(bytes, at + kUndoMarkSize);
        if (!Holds(bytes, at + kUndoHeadSize, bodyLength)) break;
        std::size_t checksumAt = at + kUndoHeadSize + bodyLength;
        if (!Holds(bytes, checksumAt, kUndoChecksumSize)) break;
        if (Crc32(bytes.subspan(at, checksumAt - at)) != readU32le(bytes, checksumAt)) break;
        std::optional<UndoRecord> record = DecodeBody(bytes.subspan(at + kUndoHeadSize, bodyLength));
        if (!record) break;
        records.push_back(std::move(*record));
        at = checksumAt + kUndoChecksumSize;
    }
    return records;
}

}  // namespace usrdef::format
