// Little-endian numbers and fixed-width text fields inside byte buffers, and the one test of
// whether a range lies inside a buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace usrdef::format {

// True when [start, start + length) lies inside the first `size` bytes; no sum can wrap.
constexpr bool Fits(std::uint64_t start, std::uint64_t length, std::uint64_t size) {
    return length <= size && start <= size - length;
}

inline std::uint16_t ReadU16le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t ReadU32le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

inline void WriteU16le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteU32le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A text field of a record: a NUL-terminated string inside a fixed width.
struct TextField {
    std::size_t offset;
    std::size_t width;
};

// The field's text: its bytes up to the first NUL, or the whole width when it holds none.
// Nothing past the field, nor past the end of bytes, is read.
inline std::string_view FieldText(std::span<const std::uint8_t> bytes, TextField field) {
    if (field.offset >= bytes.size()) return {};
    const char* start = reinterpret_cast<const char*>(bytes.data() + field.offset);
    const std::size_t width = std::min(field.width, bytes.size() - field.offset);
    const void* end = std::memchr(start, '\0', width);
    return {start, end ? static_cast<std::size_t>(static_cast<const char*>(end) - start) : width};
}

}  // namespace usrdef::format
