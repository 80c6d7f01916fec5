// USRDEF.DAT: one 258-byte record per collected setup file, nothing else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "format/records.h"

namespace usrdef::format {

constexpr const char* kDatafileName = "USRDEF.DAT";
constexpr std::size_t kDatafileRecordSize = 258;
constexpr std::size_t kFileNameSize = 13;        // 8.3 name and its NUL
constexpr std::size_t kPacketOffsetOffset = 13;  // for information only; never read back
constexpr std::size_t kSavedPrinterOffset = 17;
static_assert(kSavedPrinterOffset + kDefaultPrinterSize == kDatafileRecordSize, "a record ends with its printer");

struct DatafileRecord {
    std::array<std::uint8_t, kFileNameSize> FileName{};
    std::uint32_t PacketOffset = 0;
    format::DefaultPrinter printer;

    // The name before the first NUL; none when the field holds no NUL.
    std::optional<std::string_view> fileName() const;
    // Stores a name of at most 12 characters, NUL bytes after it, so that the datafile is
    // the same for the same setup files whatever was collected before.
    void setFileName(std::string_view name);
};

DatafileRecord DecodeDatafileRecord(std::span<const std::uint8_t, kDatafileRecordSize> raw);
void EncodeDatafileRecord(const DatafileRecord& record, std::span<std::uint8_t, kDatafileRecordSize> out);

}  // namespace usrdef::format
