// Test-only byte builder.
#include "support/setup_bytes.h"

#include <algorithm>

namespace usrdef::testing {

// Builds test files and records in memory by putting values at fixed offsets, numbers low byte
// first. Writing past the end grows the image with zeros and writing inside it overwrites, so the
// order of calls matters where fields overlap. The Image methods return the image so that calls
// chain, and the functions after them combine these into printer entries, a whole file and undo
// records closed by a checksum.
Image& Image::put8(std::size_t at, std::uint8_t value) {
    if (bytes.size() < at + 1) bytes.resize(at + 1);
    bytes[at] = value;
    return *this;
}

// 0x1234 at 10 puts 0x34 at 10 and 0x12 at 11.
Image& Image::put16(std::size_t at, std::uint16_t value) {
    put8(at, static_cast<std::uint8_t>(value & 0xFF));
    return put8(at + 1, static_cast<std::uint8_t>(value >> 8));
}

Image& Image::put32(std::size_t at, std::uint32_t value) {
    put16(at, static_cast<std::uint16_t>(value & 0xFFFF));
    return put16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Writes no terminating zero and does not pad; a field's rest is zero only if nothing was put
// there before.
Image& Image::putText(std::size_t at, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) put8(at + i, static_cast<std::uint8_t>(text[i]));
    return *this;
}

Image& Image::putBytes(std::size_t at, const Bytes& data) {
    for (std::size_t i = 0; i < data.size(); ++i) put8(at + i, data[i]);
    return *this;
}

Image& Image::fileHeader() {
    putText(0, "\xFFWPC");
    put8(9, 0x11);
    // Also fixes the header's length: an empty image becomes 16 bytes long.
    return put8(15, 0);
}

Image& Image::block(std::size_t at, std::uint16_t type, std::uint16_t indexes, std::uint32_t next) {
    put16(at, type);
    put16(at + 2, indexes);
    // Ten bytes for each index, the size slot() writes: 3 indexes give 30. The product is cut to
    // 16 bits, so it wraps above 6553.
    put16(at + 4, static_cast<std::uint16_t>(indexes * 10));
    return put32(at + 6, next);
}

Image& Image::slot(std::size_t at, std::uint16_t type, std::uint32_t length, std::uint32_t offset) {
    put16(at, type);
    put32(at + 2, length);
    return put32(at + 6, offset);
}

namespace {

Image PrinterImage(const Printer& p) {
    Image image;
    // Put first, to make 237 zeroed bytes that the fields then fill; put last, it would overwrite
    // the end of a long auxPath.
    image.put8(236, 0);
    image.putText(0, p.name).putText(37, p.prs).putText(50, p.font);
    image.put16(77, p.top).put16(79, p.bottom).put16(81, p.left).put16(83, p.right);
    image.put8(85, p.flags).put8(86, p.port).put8(87, p.serByte).put8(88, p.netFlag).put8(89, p.formNo);
    image.putText(90, p.netPath).putText(170, p.auxPath);
    return image;
}

}  // namespace

Bytes EntryBytes(const Printer& printer) {
    Bytes bytes = PrinterImage(printer).bytes;
    // An auxPath of more than 67 bytes runs past 237 and is cut here.
    bytes.resize(237);
    return bytes;
}

Bytes DefaultPrinterBytes(const Printer& printer) {
    Image image = PrinterImage(printer);
    // The two numbers follow the 237 bytes of an entry and bring the result to 241.
    image.put16(237, printer.date).put16(239, printer.time);
    return image.bytes;
}

Bytes OneSelectableFile(const Printer& selectable, const Printer& current) {
    Image image;
    // The 3 indexes cover 30 bytes from 16: the block's own 10 and two slots. So data starts at
    // 46, and the second item at 46 + 237 = 283. Changing any length means moving the offsets
    // after it.
    image.fileHeader().block(16, 0xFFFB, 3, 0).slot(26, 0x5C, 237, 46).slot(36, 0x54, 241, 283);
    image.putBytes(46, EntryBytes(selectable)).putBytes(283, DefaultPrinterBytes(current));
    return image.bytes;
}

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes DatafileRecordBytes(const std::string& name, std::uint32_t offset, const Bytes& printer241) {
    Image image;
    // The name has 12 bytes and a zero after it; the number at 13 overwrites part of a longer
    // name.
    image.putText(0, name).put8(12, 0);
    image.put32(13, offset);
    image.putBytes(17, printer241);
    return image.bytes;
}

namespace {

// The CRC-32 of zlib, bit by bit.
std::uint32_t BitwiseCrc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        // The mask is all ones when the low bit is set and zero otherwise, so the constant is
        // applied only for a 1 shifted out.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

}  // namespace

// Each write holds its position, both lengths, the written bytes, a span count and the spans, each
// with offset, length and old bytes. One write with 4 bytes before and 2 written has its span
// count at 35 and its only span at 39, and the body ends at 51.
Bytes UndoRecordBytes(const std::string& name, std::uint32_t sizeBefore, const std::vector<UndoWriteBytes>& writes) {
    Image body;
    body.putText(0, name).put8(12, 0);
    body.put32(13, sizeBefore);
    body.put32(17, static_cast<std::uint32_t>(writes.size()));
    std::size_t at = 21;
    for (const UndoWriteBytes& write : writes) {
        body.put32(at, write.position);
        body.put32(at + 4, static_cast<std::uint32_t>(write.before.size()));
        body.put32(at + 8, static_cast<std::uint32_t>(write.written.size()));
        body.putBytes(at + 12, write.written);
        at += 12 + write.written.size();
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
        if (write.spans)
            spans = *write.spans;
        else if (!write.before.empty())
            spans.push_back({0, static_cast<std::uint32_t>(write.before.size())});
        body.put32(at, static_cast<std::uint32_t>(spans.size()));
        at += 4;
        for (const auto& [offset, length] : spans) {
            body.put32(at, offset).put32(at + 4, length);
            // Given spans must lie within `before`, as nothing here checks their ends.
            body.putBytes(at + 8, Bytes(write.before.begin() + offset, write.before.begin() + offset + length));
            at += 8 + length;
        }
    }
    body.bytes.resize(std::max(body.bytes.size(), at));
    return UndoRecordAround(body.bytes);
}

Bytes UndoRecordAround(const Bytes& body) {
    Image record;
    record.putText(0, "UND1").put32(4, static_cast<std::uint32_t>(body.size())).putBytes(8, body);
    // The checksum covers the tag and length as well as the body, and is computed before the image
    // grows to hold it. A body of 51 bytes makes a record of 63.
    record.put32(record.bytes.size(), BitwiseCrc32(record.bytes));
    return record.bytes;
}

}  // namespace usrdef::testing
