// Codecs of the prefix structures.
#include "format/records.h"

namespace usrdef::format {

// Translates index block headers and packet descriptors between structs and their little-endian
// bytes, and tells a setup file by its mark. The codecs check no values: the fixed-size spans
// guarantee only that enough bytes are there.
bool HasSetupFileHeader(std::span<const std::uint8_t> file) {
    // The size test comes first, so that a file shorter than 16 bytes is refused before byte 9 is
    // read.
    return file.size() >= kFileHeaderSize && file[kFileHeaderMarkOffset] == kFileHeaderMark;
}

SpecialHeader DecodeSpecialHeader(std::span<const std::uint8_t, kSpecialHeaderSize> raw) {
    return {ReadU16le(raw, header::kPacketType), ReadU16le(raw, header::kIndexes), ReadU16le(raw, header::kBlockSize),
            ReadU32le(raw, header::kNextHeader)};
}

void EncodeSpecialHeader(const SpecialHeader& value, std::span<std::uint8_t, kSpecialHeaderSize> out) {
    WriteU16le(out, header::kPacketType, value.PacketType);
    WriteU16le(out, header::kIndexes, value.Indexes);
    WriteU16le(out, header::kBlockSize, value.BlockSize);
    WriteU32le(out, header::kNextHeader, value.NextHeader);
}

PacketDescriptor DecodePacketDescriptor(std::span<const std::uint8_t, kDescriptorSize> raw) {
    // The values fill the struct in the order its members are declared, so the two orders must
    // change together.
    return {ReadU16le(raw, descriptor::kPacketType), ReadU32le(raw, descriptor::kLength),
            ReadU32le(raw, descriptor::kOffset)};
}

void EncodePacketDescriptor(const PacketDescriptor& value, std::span<std::uint8_t, kDescriptorSize> out) {
    WriteU16le(out, descriptor::kPacketType, value.PacketType);
    WriteU32le(out, descriptor::kLength, value.Length);
    WriteU32le(out, descriptor::kOffset, value.Offset);
}

}  // namespace usrdef::format
