// Stream-mode line ends and caret notation for the console window.
#include "platform/stream_text.h"

#include <cstring>

namespace usrdef::platform {

void StreamText::emit(std::string& out, char c) {
    out.push_back(c);
    anySent_ = true;
    lastWasLineFeed_ = c == '\n';
}

void StreamText::write(std::string_view text, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const bool lineEnd = c == '\n' || c == '\r';
        if (held_ != 0) {
            const char held = held_;
            held_ = 0;
            if (lineEnd && c != held) {
                emit(out, '\n');  // "\n\r" or "\r\n": one line end
                ++i;
                continue;
            }
            emit(out, held);  // a lone line feed or carriage return
        }
        if (lineEnd) {
            held_ = c;
            ++i;
            continue;
        }
        // A run of other bytes passes unchanged in one piece.
        const char* start = text.data() + i;
        const std::size_t rest = text.size() - i;
        const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', rest));
        const std::size_t beforeLineFeed = lineFeed ? static_cast<std::size_t>(lineFeed - start) : rest;
        const auto* carriageReturn = static_cast<const char*>(std::memchr(start, '\r', beforeLineFeed));
        const std::size_t end = i + (carriageReturn ? static_cast<std::size_t>(carriageReturn - start) : beforeLineFeed);
        out.append(text.substr(i, end - i));
        anySent_ = true;
        lastWasLineFeed_ = false;
        i = end;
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

std::string caretNotation(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\r') || byte == 0x7F) {
            out.push_back('^');
            out.push_back(static_cast<char>(byte ^ 0x40));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace usrdef::platform
