// Text utilities.
#include "text/text.h"

#include <cstring>

#include <algorithm>

namespace usrdef::text {

bool IsWhitespace(char c) {
    switch (static_cast<unsigned char>(c)) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r': return true;
        default: return false;
    }
}

bool IsBlank(std::string_view text) {
    for (char c : text)
        if (!IsWhitespace(c)) return false;
    return true;
}

std::string& TrimLeading(std::string& text) {
    // Counting first and erasing once moves the kept characters a single time; in text of
    // whitespace only, first ends at size() and the text becomes empty.
    std::size_t first = 0;
    while (first < text.size() && IsWhitespace(text[first])) ++first;
    text.erase(0, first);
    return text;
}

std::string& TrimTrailing(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && IsWhitespace(text[end - 1])) --end;
    text.resize(end);
    return text;
}

std::string UpperCased(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = UpperAscii(c);
    return result;
}

std::string Backslashed(std::string_view text) {
    std::string result(text);
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

// Out of line: the compiler cannot tell, where a short copy is inlined, that a longer one never
// comes from a small object.
char* CopyLong(char* out, const char* from, std::size_t size) {
    std::memcpy(out, from, size);
    return out + size;
}

namespace {

// Every byte's two digits and blank, looked up whole: a dump writes millions of them.
struct HexTable {
    // Rows carry no terminating zero, so they can only be copied by length, kHexCharsPerByte at a
    // time.
    char text[256][kHexCharsPerByte];
    constexpr HexTable() : text{} {
        constexpr char kDigits[] = "0123456789ABCDEF";
        // The high four bits pick the first digit and the low four the second: 0xA5 gives A, 5 and
        // a blank.
        for (std::size_t byte = 0; byte < 256; ++byte) {
            text[byte][0] = kDigits[byte >> 4];
            text[byte][1] = kDigits[byte & 0xF];
            text[byte][2] = ' ';
        }
    }
};
constexpr HexTable kHex;

}  // namespace

char* WriteHex(char* out, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        std::memcpy(out, kHex.text[byte], kHexCharsPerByte);
        out += kHexCharsPerByte;
    }
    return out;
}

char* WriteHexLines(char* out, std::span<const std::uint8_t> bytes, std::size_t bytesPerLine,
                    std::string_view lineEnd) {
    // An empty line end makes lines and one run the same output, and a zero line length must not
    // reach the division; both leave everything to the last WriteHex. With 20 bytes at 16 a line,
    // one line gets its end and 4 bytes follow without; with 32, both lines get it and nothing
    // remains.
    const std::size_t wholeLines = lineEnd.empty() || bytesPerLine == 0 ? 0 : bytes.size() / bytesPerLine;
    for (std::size_t line = 0; line < wholeLines; ++line) {
        out = WriteHex(out, bytes.subspan(line * bytesPerLine, bytesPerLine));
        out = CopyShort(out, lineEnd);
    }
    return WriteHex(out, bytes.subspan(wholeLines * bytesPerLine));
}

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
    // Kept as an offset because resize may move the buffer. The span must not view out itself,
    // whose storage that same resize may release.
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * kHexCharsPerByte);
    WriteHex(out.data() + start, bytes);
}

}  // namespace usrdef::text
