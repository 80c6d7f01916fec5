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

// Every byte's two digits and blank, looked up whole: a dump writes millions of them.  A cell
// holds a fourth byte, another blank, so that it is copied as one word; the next cell, or what
// follows the dump, overwrites it.
constexpr std::size_t kHexCell = 4;
struct HexTable {
    char text[256][kHexCell];
    constexpr HexTable() : text{} {
        constexpr char kDigits[] = "0123456789ABCDEF";
        for (std::size_t byte = 0; byte < 256; ++byte) {
            text[byte][0] = kDigits[byte >> 4];
            text[byte][1] = kDigits[byte & 0xF];
            text[byte][2] = ' ';
            text[byte][3] = ' ';
        }
    }
};
constexpr HexTable kHex;

}  // namespace

char* WriteHex(char* out, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return out;
    // Every byte but the last as a whole cell, each overlapping the one before by a byte; the
    // last without its fourth byte, which would lie past the end.
    const std::uint8_t* byte = bytes.data();
    const std::uint8_t* last = byte + bytes.size() - 1;
    for (; byte != last; ++byte, out += kHexCharsPerByte) std::memcpy(out, kHex.text[*byte], kHexCell);
    std::memcpy(out, kHex.text[*last], kHexCharsPerByte);
    return out + kHexCharsPerByte;
}

char* WriteHexLines(char* out, std::span<const std::uint8_t> bytes, std::size_t bytesPerLine,
                    std::string_view lineEnd) {
    // The line end, when there is one, overwrites the fourth byte of a line's last cell.
    const std::size_t wholeLines = lineEnd.empty() || bytesPerLine == 0 ? 0 : bytes.size() / bytesPerLine;
    const std::uint8_t* byte = bytes.data();
    for (std::size_t line = 0; line < wholeLines; ++line) {
        for (const std::uint8_t* lineEndAt = byte + bytesPerLine; byte != lineEndAt; ++byte, out += kHexCharsPerByte)
            std::memcpy(out, kHex.text[*byte], kHexCell);
        out = CopyShort(out, lineEnd);
    }
    return WriteHex(out, bytes.subspan(static_cast<std::size_t>(byte - bytes.data())));
}

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * kHexCharsPerByte);
    WriteHex(out.data() + start, bytes);
}

}  // namespace usrdef::text
