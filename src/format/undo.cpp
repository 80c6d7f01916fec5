// The undo file's records: building one from planned writes, its bytes, and reading them back.
#include "format/undo.h"

#include <algorithm>
#include <array>
#include <optional>

#include "format/bytes.h"

namespace usrdef::format {

namespace {

constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;  // reflected form of 0x04C11DB7

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    writeU32le(out, out.size() - 4, value);
}

void PutBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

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
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) crc = kCrcTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

UndoRecord RecordWrites(std::string_view fileName, std::span<const std::uint8_t> image,
                        std::span<const PlannedWrite> writes) {
    UndoRecord record;
    record.fileName = std::string(fileName);
    record.sizeBefore = static_cast<std::uint32_t>(image.size());
    std::vector<std::uint8_t> now(image.begin(), image.end());
    for (const PlannedWrite& planned : writes) {
        UndoWrite write;
        write.position = planned.position;
        std::size_t position = planned.position;
        std::size_t end = position + planned.bytes.size();
        if (position < now.size()) {
            write.before.assign(now.begin() + static_cast<std::ptrdiff_t>(position),
                                now.begin() + static_cast<std::ptrdiff_t>(std::min(end, now.size())));
        }
        write.written.assign(planned.bytes.begin(), planned.bytes.end());
        if (now.size() < end) now.resize(end);
        std::copy(planned.bytes.begin(), planned.bytes.end(), now.begin() + static_cast<std::ptrdiff_t>(position));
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
    std::vector<std::uint8_t> body(kUndoWritesAt, 0);
    std::size_t nameLength = std::min(record.fileName.size(), kUndoNameSize - 1);
    std::copy_n(record.fileName.begin(), nameLength, body.begin());
    writeU32le(body, kUndoSizeBeforeAt, record.sizeBefore);
    writeU32le(body, kUndoWriteCountAt, static_cast<std::uint32_t>(record.writes.size()));
    for (const UndoWrite& write : record.writes) {
        PutU32(body, write.position);
        PutU32(body, static_cast<std::uint32_t>(write.before.size()));
        PutU32(body, static_cast<std::uint32_t>(write.written.size()));
        PutBytes(body, write.before);
        PutBytes(body, write.written);
    }

    std::vector<std::uint8_t> out(kUndoMark, kUndoMark + kUndoMarkSize);
    PutU32(out, static_cast<std::uint32_t>(body.size()));
    PutBytes(out, body);
    PutU32(out, Crc32(out));
    return out;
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
