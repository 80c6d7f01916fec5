// Stream-mode line ends and the notation of control bytes on a terminal.
#include "text/stream_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace usrdef::text {

void StreamText::emit(std::string& out, char c) {
    out.push_back(c);
    anySent_ = true;
    lastWasLineFeed_ = c == '\n';
}

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;

// 0x80 in each byte of word that is a line feed and 0 in every other, exactly for each byte
// (the shorter test that subtracts one from each byte marks false ones after a true one).
std::uint64_t LineFeedsIn(std::uint64_t word) {
    const std::uint64_t low7 = kEveryByte * 0x7F;
    const std::uint64_t x = word ^ (kEveryByte * '\n');
    return ~(((x & low7) + low7) | x | low7);
}

// The place in memory of the first byte that marks has marked.
std::size_t FirstMarked(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}

// Copies the bytes from `from` up to the first line feed (or to end) to `to`, eight at a time
// where it can: the text between line ends is most of it.  Returns the line feed, or end; `to`
// ends after the copied bytes.  A word is written only while a word remains to be read, so the
// room of the bytes left to read, and one more, suffices.
const char* CopyToLineFeed(const char* from, const char* end, char*& to) {
    while (end - from >= 8) {
        std::uint64_t word;
        std::memcpy(&word, from, sizeof word);
        std::memcpy(to, &word, sizeof word);  // bytes after a line feed are written over later
        if (const std::uint64_t marks = LineFeedsIn(word); marks != 0) {
            const std::size_t before = FirstMarked(marks);
            to += before;
            return from + before;
        }
        from += sizeof word;
        to += sizeof word;
    }
    while (from != end && *from != '\n') *to++ = *from++;
    return from;
}

#if defined(__SSE2__)
// The bytes a block reads: sixteen, and the next sixteen that a pair may shift in.
constexpr std::ptrdiff_t kBlockReach = 33;

// Sixteen bytes at once, on a processor that has the instructions for it (every x86-64), when
// their line ends are simple: at most one carriage return to drop, and no pair at the block's
// last byte.  Most text between line ends, and a line end between, goes through here without
// a branch that depends on where the line end lies.  The bytes before `from` must have no pair
// waiting, and kBlockReach bytes must be left to read.  False, and nothing done, when the
// block must be read byte by byte.
bool CopyBlock(const char*& from, char*& to) {
    const auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const auto store = [](char* at, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes); };
    const auto mask = [](__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); };
    const __m128i block = load(from);
    const __m128i lineFeeds = _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'));
    const __m128i returns = _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'));
    store(to, block);
    if (mask(_mm_or_si128(lineFeeds, returns)) == 0) {  // most blocks: no line end at all
        from += 16;
        to += 16;
        return true;
    }
    const __m128i next = load(from + 1);
    // Bit i: byte i and byte i + 1 are a line feed and a carriage return, in either order.
    const unsigned pairs = (mask(lineFeeds) & mask(_mm_cmpeq_epi8(next, _mm_set1_epi8('\r')))) |
                           (mask(returns) & mask(_mm_cmpeq_epi8(next, _mm_set1_epi8('\n'))));
    // A pair at the last byte reaches into the next block.
    if ((pairs & 0x8000u) != 0) return false;
    // A pair is one line feed: its carriage return goes.  Two pairs side by side share that
    // carriage return ("\n\r\n": a pair, then a lone line feed) or drop two.
    const unsigned dropped = ((pairs & mask(lineFeeds)) << 1) | (pairs & mask(returns));
    if ((dropped & (dropped - 1)) != 0) return false;
    // The bytes after the dropped one moved back over it; without one, that write lies past
    // the block's text, and the next block writes over it.
    const auto at = static_cast<std::size_t>(std::countr_zero(dropped | 0x10000u));
    store(to + at, load(from + at + 1));
    from += 16;
    to += dropped != 0 ? 15 : 16;
    return true;
}
#endif

}  // namespace

char* StreamText::write(std::string_view text, char* to) {
    if (text.empty()) return to;
    char* const start = to;
    const char* data = text.data();
    const char* const end = data + text.size();
    if (held_ != 0) {
        const char held = held_;
        held_ = 0;
        const char first = *data;
        if ((first == '\n' || first == '\r') && first != held) {
            *to++ = '\n';  // "\n\r" or "\r\n" across two writes: one line end
            ++data;
        } else {
            *to++ = held;  // a lone line feed or carriage return
        }
    }
    // Only a carriage return next to a line feed pairs with it, so the text is searched for
    // line feeds alone; a carriage return anywhere else passes unchanged.  The bytes from
    // `free` on are not taken by a pair to their left.  Every byte read writes at most one, so
    // `to` stays within a byte of where the text is read, and a word written at `to` within the
    // room.
    const char* free = data;
    while (true) {
#if defined(__SSE2__)
        // The text from data on has no pair waiting from before.
        while (end - data >= kBlockReach && CopyBlock(data, to)) free = data;
#endif
        const char* lineFeed = CopyToLineFeed(data, end, to);
        // A carriage return just before the line feed (or at the end, where it may pair with
        // the next write) has been copied already.
        const bool returnBefore = lineFeed > free && lineFeed[-1] == '\r';
        if (lineFeed == end) {
            if (returnBefore) {
                --to;
                held_ = '\r';
            }
            break;
        }
        if (returnBefore) {  // "\r\n"
            to[-1] = '\n';
            data = lineFeed + 1;
        } else if (lineFeed + 1 == end) {  // may pair with the next write's first byte
            held_ = '\n';
            break;
        } else {  // "\n\r", or a lone line feed
            *to++ = '\n';
            data = lineFeed + (lineFeed[1] == '\r' ? 2 : 1);
        }
        free = data;
    }
    if (to != start) {
        anySent_ = true;
        lastWasLineFeed_ = to[-1] == '\n';
    }
    return to;
}

void StreamText::write(std::string_view text, std::string& out) {
    const std::size_t before = out.size();
    out.resize(before + text.size() + 1);
    char* end = write(text, out.data() + before);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string StreamText::clear() {
    std::string out = sendHeld();
    if (anySent_ && !lastWasLineFeed_) {
        emit(out, '\n');
    }
    return out;
}

std::string StreamText::sendHeld() {
    std::string out;
    if (held_ != 0) {
        emit(out, held_);
        held_ = 0;
    }
    return out;
}

namespace {

bool IsC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The length of the UTF-8 sequence that starts at text[at], or 0 when none starts there.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (!IsContinuation(static_cast<unsigned char>(text[at + k]))) {
            return 0;
        }
    }
    return length;
}

void AppendHexEscapes(std::string& out, std::string_view bytes) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
}

// The character of a code-page byte of 0x80 or more, or its "\xHH" notation.
void AppendCharacter(std::string& out, char c, const CodePageCharacters& characters) {
    const std::string& character = characters[static_cast<unsigned char>(c) - 0x80u];
    if (character.empty()) {
        AppendHexEscapes(out, std::string_view(&c, 1));
    } else {
        out += character;
    }
}

}  // namespace

std::string ConvertedFromCodePage(std::string_view text, const CodePageCharacters& characters) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            AppendCharacter(out, c, characters);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string ShownOnTerminal(std::string_view text, const CodePageCharacters* characters) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\r') || byte == 0x7F) {
            out.push_back('^');
            out.push_back(static_cast<char>(byte ^ 0x40));
            ++i;
        } else if (characters != nullptr && byte >= 0x80) {
            // A byte of the code page, not of UTF-8: its character is printable by construction.
            AppendCharacter(out, c, *characters);
            ++i;
        } else if (const std::size_t length = Utf8Length(text, i); length > 0) {
            // A terminal in an 8-bit mode takes a byte 0x80-0x9F as a C1 control wherever it
            // stands, and a UTF-8 one reads C2 80-9F as one; a sequence holding such a byte is
            // shown whole, so that no half of a character is left.
            const std::string_view sequence = text.substr(i, length);
            if (std::any_of(sequence.begin() + 1, sequence.end(),
                            [](char b) { return IsC1(static_cast<unsigned char>(b)); })) {
                AppendHexEscapes(out, sequence);
            } else {
                out.append(sequence);
            }
            i += length;
        } else {
            if (IsC1(byte)) {
                AppendHexEscapes(out, text.substr(i, 1));
            } else {
                out.push_back(c);
            }
            ++i;
        }
    }
    return out;
}

}  // namespace usrdef::text
