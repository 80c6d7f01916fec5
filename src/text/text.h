// Small operations on 8-bit strings: the cleaning of change-file fields, the one ASCII case
// fold, the slash swap of queue names and the hexadecimal dump.  Comparisons are byte-wise;
// whitespace is space, tab, line feed, vertical tab, form feed and carriage return, and never
// a byte of 0x80 or above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace usrdef::text {

bool IsWhitespace(char c);

// True when text is empty or holds whitespace only.
bool IsBlank(std::string_view text);

// Removes leading (trailing) whitespace; returns text.
std::string& TrimLeading(std::string& text);
std::string& TrimTrailing(std::string& text);

// Upper-cases a-z only: every bytes from 0x80 up, and every other byte, stays as it is.
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperCased(std::string_view text);

// Queue names are written with either slash: every "/" becomes "\".
std::string Backslashed(std::string_view text);

// Copies size bytes from `from` to out and returns their end: CopyShort without a call for the
// few bytes of a field or a label (words from both ends of the text, which overlap in the
// middle), CopyLong for more than 32.
char* CopyLong(char* out, const char* from, std::size_t size);
// Copies Width to 2 x Width bytes as a word from each end; both are read before either is
// written.
template <std::size_t Width>
inline void CopyEnds(char* out, const char* from, std::size_t size) {
    char head[Width], tail[Width];
    std::memcpy(head, from, Width);
    std::memcpy(tail, from + size - Width, Width);
    std::memcpy(out, head, Width);
    std::memcpy(out + size - Width, tail, Width);
}
inline char* CopyShort(char* out, const char* from, std::size_t size) {
    if (size > 32) {
        return CopyLong(out, from, size);
    } else if (size > 16) {
        CopyEnds<16>(out, from, size);
    } else if (size >= 8) {
        CopyEnds<8>(out, from, size);
    } else if (size >= 4) {
        CopyEnds<4>(out, from, size);
    } else if (size > 0) {
        // One to three bytes: the first, the middle one and the last cover them all.
        const char first = from[0], middle = from[size / 2], last = from[size - 1];
        out[0] = first;
        out[size / 2] = middle;
        out[size - 1] = last;
    }
    return out + size;
}
inline char* CopyShort(char* out, std::string_view text) { return CopyShort(out, text.data(), text.size()); }

// Writes each byte as two upper-case hexadecimal digits and a blank: kHexCharsPerByte
// characters a byte, from out on.  Returns the end of what was written.
constexpr std::size_t kHexCharsPerByte = 3;
char* WriteHex(char* out, std::span<const std::uint8_t> bytes);
// The same as lines of bytesPerLine bytes (at least one), each whole line followed by lineEnd
// and a last, shorter one not: the dump of a packet, a line at a time.
char* WriteHexLines(char* out, std::span<const std::uint8_t> bytes, std::size_t bytesPerLine, std::string_view lineEnd);
// The same, appended to out.
void AppendHex(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace usrdef::text
