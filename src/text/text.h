// Small operations on 8-bit strings: the cleaning of change-file fields, the one ASCII case
// fold, the slash swap of queue names and the hexadecimal dump.  Comparisons are byte-wise;
// whitespace is space, tab, line feed, vertical tab, form feed and carriage return, and never
// a byte of 0x80 or above.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Writes each byte as two upper-case hexadecimal digits and a blank: kHexCharsPerByte
// characters a byte, from out on.  Returns the end of what was written.
constexpr std::size_t kHexCharsPerByte = 3;
char* WriteHex(char* out, std::span<const std::uint8_t> bytes);
// The same, appended to out.
void AppendHex(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace usrdef::text
