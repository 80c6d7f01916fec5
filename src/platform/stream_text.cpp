// Stream-mode line ends and the notation of control bytes on a terminal.
#include "platform/stream_text.h"

#include <algorithm>
#include <cstring>

namespace usrdef::platform {

void StreamText::emit(std::string& out, char c) {
    out.push_back(c);
    anySent_ = true;
    lastWasLineFeed_ = c == '\n';
}

void StreamText::write(std::string_view text, std::string& out) {
    if (text.empty()) return;
    const std::size_t before = out.size();
    // The stream text is never longer than the window text and a held byte.
    out.resize(before + text.size() + 1);
    char* to = out.data() + before;
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    if (held_ != 0) {
        const char held = held_;
        held_ = 0;
        const char first = data[0];
        if ((first == '\n' || first == '\r') && first != held) {
            *to++ = '\n';  // "\n\r" or "\r\n" across two writes: one line end
            i = 1;
        } else {
            *to++ = held;  // a lone line feed or carriage return
        }
    }
    // Only a carriage return next to a line feed pairs with it, so the text is searched for
    // line feeds alone; a carriage return anywhere else passes unchanged.
    while (i < size) {
        const auto* lineFeed = static_cast<const char*>(std::memchr(data + i, '\n', size - i));
        const std::size_t stop = lineFeed ? static_cast<std::size_t>(lineFeed - data) : size;
        // A carriage return just before the line feed (or at the end, where it may pair with
        // the next write) is not one that a pair to its left has taken: that one lies before i.
        const bool returnBefore = stop > i && data[stop - 1] == '\r';
        const std::size_t run = stop - i - (returnBefore ? 1 : 0);
        std::memcpy(to, data + i, run);
        to += run;
        if (!lineFeed) {
            if (returnBefore) held_ = '\r';
            break;
        }
        *to++ = '\n';
        if (returnBefore) {  // "\r\n"
            i = stop + 1;
        } else if (stop + 1 == size) {  // may pair with the next write's first byte
            --to;
            held_ = '\n';
            i = size;
        } else if (data[stop + 1] == '\r') {  // "\n\r"
            i = stop + 2;
        } else {  // a lone line feed
            i = stop + 1;
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    if (out.size() > before) {
        anySent_ = true;
        lastWasLineFeed_ = out.back() == '\n';
    }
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

bool isC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The length of the UTF-8 sequence that starts at text[at], or 0 when none starts there.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (!isContinuation(static_cast<unsigned char>(text[at + k]))) {
            return 0;
        }
    }
    return length;
}

void appendHex(std::string& out, std::string_view bytes) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
}

// The character of a code-page byte of 0x80 or more, or its "\xHH" notation.
void appendCharacter(std::string& out, char c, const CodePageCharacters& characters) {
    const std::string& character = characters[static_cast<unsigned char>(c) - 0x80u];
    if (character.empty()) {
        appendHex(out, std::string_view(&c, 1));
    } else {
        out += character;
    }
}

}  // namespace

std::string convertedFromCodePage(std::string_view text, const CodePageCharacters& characters) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            appendCharacter(out, c, characters);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string shownOnTerminal(std::string_view text, const CodePageCharacters* characters) {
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
            appendCharacter(out, c, *characters);
            ++i;
        } else if (const std::size_t length = utf8Length(text, i); length > 0) {
            // A terminal in an 8-bit mode takes a byte 0x80-0x9F as a C1 control wherever it
            // stands, and a UTF-8 one reads C2 80-9F as one; a sequence holding such a byte is
            // shown whole, so that no half of a character is left.
            const std::string_view sequence = text.substr(i, length);
            if (std::any_of(sequence.begin() + 1, sequence.end(),
                            [](char b) { return isC1(static_cast<unsigned char>(b)); })) {
                appendHex(out, sequence);
            } else {
                out.append(sequence);
            }
            i += length;
        } else {
            if (isC1(byte)) {
                appendHex(out, text.substr(i, 1));
            } else {
                out.push_back(c);
            }
            ++i;
        }
    }
    return out;
}

}  // namespace usrdef::platform
