// Codecs of the prefix structures.
#include "format/records.h"

namespace usrdef::format {

// The size is tested first, so a file under 16 bytes gives false before byte 9 is read.
bool HasSetupFileHeader(std::span<const std::uint8_t> file) {
    return file.size() >= kFileHeaderSize && file[kFileHeaderMarkOffset] == kFileHeaderMark;
}

SpecialHeader DecodeSpecialHeader(std::span<const std::uint8_t, kSpecialHeaderSize> raw) {
    // The order is that of SpecialHeader's members; three share a type, so a swap would still
    // compile.
    return {readU16le(raw, header::kPacketType), readU16le(raw, header::kIndexes), readU16le(raw, header::kBlockSize),
            readU32le(raw, header::kNextHeader)};
}

void EncodeSpecialHeader(const SpecialHeader& value, std::span<std::uint8_t, kSpecialHeaderSize> out) {
    writeU16le(out, header::kPacketType, value.PacketType);
    writeU16le(out, header::kIndexes, value.Indexes);
    writeU16le(out, header::kBlockSize, value.BlockSize);
    writeU32le(out, header::kNextHeader, value.NextHeader);
}

// Length starts at byte 2 with no padding before it: 54 00 F1 00 00 00 gives type 0x54 and Length
// 241.
PacketDescriptor DecodePacketDescriptor(std::span<const std::uint8_t, kDescriptorSize> raw) {
    return {readU16le(raw, descriptor::kPacketType), readU32le(raw, descriptor::kLength),
            readU32le(raw, descriptor::kOffset)};
}

// The 2 + 4 + 4 bytes fill the slot, so no byte of an earlier descriptor remains.
void EncodePacketDescriptor(const PacketDescriptor& value, std::span<std::uint8_t, kDescriptorSize> out) {
    writeU16le(out, descriptor::kPacketType, value.PacketType);
    writeU32le(out, descriptor::kLength, value.Length);
    writeU32le(out, descriptor::kOffset, value.Offset);
}

}  // namespace usrdef::format
