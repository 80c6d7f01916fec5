// The setup files of the generated networks, shared by the benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/records.h"

namespace usrdef::bench {

using Bytes = std::vector<std::uint8_t>;
using namespace usrdef::format;

// At most width - 1 bytes are copied and no terminator is written, so the text ends in a NUL only
// because the buffer was zero-filled. Nothing checks that the field lies inside bytes; the caller
// must size it.
inline void PutText(Bytes& bytes, std::size_t at, TextField field, const std::string& text) {
    std::memcpy(bytes.data() + at + field.offset, text.data(), std::min(text.size(), field.width - 1));
}

inline Bytes Printer(int n, std::size_t size) {
    Bytes bytes(size, 0);
    PutText(bytes, 0, field::Name, "Printer model " + std::to_string(n));
    PutText(bytes, 0, field::PRS, "PRN" + std::to_string(n) + ".PRS");
    PutText(bytes, 0, field::FontDesc, "Courier 10cpi");
    PutText(bytes, 0, field::NetPATH, "SYS:/QUEUES/Q" + std::to_string(n));
    bytes[field::Port] = static_cast<std::uint8_t>(n % 4);
    return bytes;
}

// A realistic setup file: three index blocks, a list of 5-20 selectable printers, a Default
// Printer and other packets of a few KiB.
inline Bytes SetupFile(unsigned user) {
    Bytes file(kFileHeaderSize, 0);
    file[kFileHeaderMarkOffset] = kFileHeaderMark;
    // For user 18 this gives 5 + 2 = 7 printers.
    unsigned printers = 5 + user % 16;
    Bytes list;
    for (unsigned k = 0; k < printers; ++k) {
        Bytes entry = Printer(static_cast<int>(k), kPrinterEntrySize);
        list.insert(list.end(), entry.begin(), entry.end());
    }
    struct Packet {
        std::uint16_t type;
        Bytes data;
    };
    // The default printer's number is taken modulo the list's length, so it is also one of the
    // selectable ones: user 18 gets model 18 % 7 = 4.
    std::vector<std::vector<Packet>> blocks = {
        {{0x10, Bytes(200, 0x20)}, {0x5C, list}, {0xFFFF, Bytes(300, 0)}, {0x53, Bytes(2400, 0x05)}},
        {{0x54, Printer(static_cast<int>(user % printers), kDefaultPrinterSize)}, {0x56, Bytes(96, 0x31)}},
        {{0x1C, Bytes(1200 + user % 900, 0x40)}, {0x5E, Bytes(180, 0x61)}, {0, {}}},
    };
    std::size_t previous = 0;
    for (const auto& block : blocks) {
        std::size_t at = file.size();
        // A block's position is known only once the one before it is written, so the link is
        // filled in afterwards; the last block keeps 0.
        if (previous) WriteU32le(file, previous + 6, static_cast<std::uint32_t>(at));
        previous = at;
        // The header takes a ten-byte slot too: four packets make 5 indexes, 50 bytes.
        auto indexes = static_cast<std::uint16_t>(block.size() + 1);
        file.resize(at + 10 * indexes);
        EncodeSpecialHeader({0xFFFB, indexes, static_cast<std::uint16_t>(10 * indexes), 0},
                            std::span(file).subspan(at).first<10>());
        for (std::size_t i = 0; i < block.size(); ++i) {
            // The offset is the file's size before the data is appended, so this must precede the
            // insert.
            PacketDescriptor d{block[i].type, static_cast<std::uint32_t>(block[i].data.size()),
                               static_cast<std::uint32_t>(file.size())};
            file.insert(file.end(), block[i].data.begin(), block[i].data.end());
            // The span is taken anew because the insert may have moved the buffer.
            EncodePacketDescriptor(d, std::span(file).subspan(at + 10 * (i + 1)).first<10>());
        }
    }
    return file;
}

}  // namespace usrdef::bench
