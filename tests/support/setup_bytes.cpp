// Test-only byte builder.
#include "support/setup_bytes.h"

namespace usrdef::testing {

Image& Image::put8(std::size_t at, std::uint8_t value) {
    if (bytes.size() < at + 1) bytes.resize(at + 1);
    bytes[at] = value;
    return *this;
}

Image& Image::put16(std::size_t at, std::uint16_t value) {
    put8(at, static_cast<std::uint8_t>(value & 0xFF));
    return put8(at + 1, static_cast<std::uint8_t>(value >> 8));
}

Image& Image::put32(std::size_t at, std::uint32_t value) {
    put16(at, static_cast<std::uint16_t>(value & 0xFFFF));
    return put16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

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
    return put8(15, 0);
}

Image& Image::block(std::size_t at, std::uint16_t type, std::uint16_t indexes, std::uint32_t next) {
    put16(at, type);
    put16(at + 2, indexes);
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
    bytes.resize(237);
    return bytes;
}

Bytes DefaultPrinterBytes(const Printer& printer) {
    Image image = PrinterImage(printer);
    image.put16(237, printer.date).put16(239, printer.time);
    return image.bytes;
}

Bytes DatafileRecordBytes(const std::string& name, std::uint32_t offset, const Bytes& printer241) {
    Image image;
    image.putText(0, name).put8(12, 0);
    image.put32(13, offset);
    image.putBytes(17, printer241);
    return image.bytes;
}

}  // namespace usrdef::testing
