// Codecs of the prefix structures.
#include "format/records.h"

namespace usrdef::format {

bool HasSetupFileHeader(std::span<const std::uint8_t> file) {
    return file.size() >= kFileHeaderSize && file[kFileHeaderMarkOffset] == kFileHeaderMark;
}

SpecialHeader DecodeSpecialHeader(std::span<const std::uint8_t, kSpecialHeaderSize> raw) {
    return {readU16le(raw, 0), readU16le(raw, 2), readU16le(raw, 4), readU32le(raw, 6)};
}

void EncodeSpecialHeader(const SpecialHeader& header, std::span<std::uint8_t, kSpecialHeaderSize> out) {
    writeU16le(out, 0, header.PacketType);
    writeU16le(out, 2, header.Indexes);
    writeU16le(out, 4, header.BlockSize);
    writeU32le(out, 6, header.NextHeader);
}

PacketDescriptor DecodePacketDescriptor(std::span<const std::uint8_t, kDescriptorSize> raw) {
    return {readU16le(raw, 0), readU32le(raw, 2), readU32le(raw, 6)};
}

void EncodePacketDescriptor(const PacketDescriptor& descriptor,
                            std::span<std::uint8_t, kDescriptorSize> out) {
    writeU16le(out, 0, descriptor.PacketType);
    writeU32le(out, 2, descriptor.Length);
    writeU32le(out, 6, descriptor.Offset);
}

}  // namespace usrdef::format
