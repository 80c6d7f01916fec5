// The datafile record codec.
#include "format/datafile.h"

#include <algorithm>

namespace usrdef::format {

std::optional<std::string_view> DatafileRecord::fileName() const {
    auto end = std::find(FileName.begin(), FileName.end(), 0);
    if (end == FileName.end()) return std::nullopt;
    // The view points into this record's own FileName, so it must not outlive the record, and
    // setFileName changes what it shows. A NUL in the first byte gives an empty view, not nullopt.
    return std::string_view(reinterpret_cast<const char*>(FileName.data()),
                            static_cast<std::size_t>(end - FileName.begin()));
}

void DatafileRecord::setFileName(std::string_view name) {
    FileName.fill(0);
    // At most 12 bytes are copied, so the last byte keeps its zero from fill and fileName() finds
    // an end even after a cut.
    std::size_t length = std::min(name.size(), kFileNameSize - 1);
    std::copy_n(name.begin(), length, FileName.begin());
}

DatafileRecord DecodeDatafileRecord(std::span<const std::uint8_t, kDatafileRecordSize> raw) {
    DatafileRecord record;
    std::copy_n(raw.begin(), kFileNameSize, record.FileName.begin());
    record.PacketOffset = ReadU32le(raw, kPacketOffsetOffset);
    std::copy_n(raw.begin() + kSavedPrinterOffset, kDefaultPrinterSize, record.printer.raw.begin());
    return record;
}

void EncodeDatafileRecord(const DatafileRecord& record, std::span<std::uint8_t, kDatafileRecordSize> out) {
    std::copy(record.FileName.begin(), record.FileName.end(), out.begin());
    WriteU32le(out, kPacketOffsetOffset, record.PacketOffset);
    std::copy(record.printer.raw.begin(), record.printer.raw.end(), out.begin() + kSavedPrinterOffset);
}

}  // namespace usrdef::format
