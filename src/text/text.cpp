// Text utilities.
#include "text/text.h"

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr std::size_t kVectorBytes = 16;

// 16 characters of a dump: the first digits and the second ones each shuffled to where these
// masks say, beside the blanks.
__attribute__((target("ssse3"))) inline __m128i PlaceDigits(__m128i high, __m128i second, __m128i highAt,
                                                            __m128i secondAt, __m128i blanks) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(high, highAt), _mm_shuffle_epi8(second, secondAt)), blanks);
}

// The dump of 16 bytes, 48 characters, from out on: each byte's digits looked up by a byte
// shuffle, then put in place beside the blanks by three pairs more.
__attribute__((target("ssse3"))) void WriteHexVector(char* out, const std::uint8_t* bytes) {
    const __m128i digits =
        _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(in, 4), low));
    const __m128i second = _mm_shuffle_epi8(digits, _mm_and_si128(in, low));
    // Character k of the 48 is byte k / 3's first digit, second digit or blank, as k % 3 says;
    // -1 takes nothing, where the other digit or the blank goes.
    constexpr char n = -1;
    const __m128i blanks0 = _mm_setr_epi8(0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0);
    const __m128i blanks1 = _mm_setr_epi8(0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0);
    const __m128i blanks2 = _mm_setr_epi8(' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ');
    const __m128i high0 = _mm_setr_epi8(0, n, n, 1, n, n, 2, n, n, 3, n, n, 4, n, n, 5);
    const __m128i second0 = _mm_setr_epi8(n, 0, n, n, 1, n, n, 2, n, n, 3, n, n, 4, n, n);
    const __m128i high1 = _mm_setr_epi8(n, n, 6, n, n, 7, n, n, 8, n, n, 9, n, n, 10, n);
    const __m128i second1 = _mm_setr_epi8(5, n, n, 6, n, n, 7, n, n, 8, n, n, 9, n, n, 10);
    const __m128i high2 = _mm_setr_epi8(n, 11, n, n, 12, n, n, 13, n, n, 14, n, n, 15, n, n);
    const __m128i second2 = _mm_setr_epi8(n, n, 11, n, n, 12, n, n, 13, n, n, 14, n, n, 15, n);
    __m128i* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, PlaceDigits(high, second, high0, second0, blanks0));
    _mm_storeu_si128(to + 1, PlaceDigits(high, second, high1, second1, blanks1));
    _mm_storeu_si128(to + 2, PlaceDigits(high, second, high2, second2, blanks2));
}

// Whole lines of at least 16 bytes, each as vectors of 16, the last one overlapping the one
// before where the line is no multiple of 16 (both write the same characters there).
__attribute__((target("ssse3"))) char* WriteHexLinesByVectors(char* out, const std::uint8_t*& byte, std::size_t lines,
                                                              std::size_t bytesPerLine, std::string_view lineEnd) {
    for (std::size_t line = 0; line < lines; ++line, byte += bytesPerLine) {
        for (std::size_t at = 0;; at += kVectorBytes) {
            const std::size_t from = std::min(at, bytesPerLine - kVectorBytes);
            WriteHexVector(out + from * kHexCharsPerByte, byte + from);
            if (from + kVectorBytes == bytesPerLine) break;
        }
        out = CopyShort(out + bytesPerLine * kHexCharsPerByte, lineEnd);
    }
    return out;
}

bool HasByteShuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

}  // namespace

char* WriteHexLines(char* out, std::span<const std::uint8_t> bytes, std::size_t bytesPerLine,
                    std::string_view lineEnd) {
    // The line end, when there is one, overwrites the fourth byte of a line's last cell.
    const std::size_t wholeLines = lineEnd.empty() || bytesPerLine == 0 ? 0 : bytes.size() / bytesPerLine;
    const std::uint8_t* byte = bytes.data();
#if defined(__x86_64__) || defined(__i386__)
    if (bytesPerLine >= kVectorBytes && HasByteShuffle()) {
        out = WriteHexLinesByVectors(out, byte, wholeLines, bytesPerLine, lineEnd);
        return WriteHex(out, bytes.subspan(static_cast<std::size_t>(byte - bytes.data())));
    }
#endif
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
