// The gathered lines: formatting, line ends and the cut of listing lines.
#include "text/lines.h"

#include <algorithm>
#include <cstdio>

namespace usrdef::text {

void Lines::add(Channel channel, bool lineEnd, const char* format, std::va_list arguments) {
    const std::size_t begin = bytes_.size();
    std::va_list again;
    va_copy(again, arguments);
    char small[kListingLineLimit + 1];
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    if (length > 0) {
        const auto size = static_cast<std::size_t>(length);
        if (size < sizeof small || channel == Channel::Listing) {
            bytes_.append(small, std::min(size, sizeof small - 1));
        } else {
            bytes_.resize(begin + size + 1);
            std::vsnprintf(bytes_.data() + begin, size + 1, format, again);
            bytes_.resize(begin + size);
        }
    }
    va_end(again);
    if (lineEnd) bytes_.append(kLineEnd);
    addPiece(channel, begin);
}

void Lines::addPiece(Channel channel, std::size_t begin) {
    if (channel == Channel::Listing && bytes_.size() - begin > kListingLineLimit) bytes_.resize(begin + kListingLineLimit);
    if (bytes_.size() == begin) return;  // an empty text says nothing
    pieces_.push_back({channel, begin, bytes_.size() - begin});
}

void Lines::say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    add(Channel::Window, true, format, arguments);
    va_end(arguments);
}

void Lines::sayText(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    add(Channel::Window, false, format, arguments);
    va_end(arguments);
}

void Lines::list(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    add(Channel::Listing, true, format, arguments);
    va_end(arguments);
}

void Lines::listText(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    add(Channel::Listing, false, format, arguments);
    va_end(arguments);
}

void Lines::listRaw(std::string_view text) {
    const std::size_t begin = bytes_.size();
    bytes_.append(text.substr(0, kListingLineLimit));
    addPiece(Channel::Listing, begin);
}

void Lines::append(const Lines& other) {
    const std::size_t shift = bytes_.size();
    bytes_ += other.bytes_;
    for (Piece piece : other.pieces_) {
        piece.begin += shift;
        pieces_.push_back(piece);
    }
}

std::string Lines::text(Channel channel) const {
    std::string out;
    for (const Piece& piece : pieces_)
        if (piece.channel == channel) out.append(bytes_, piece.begin, piece.length);
    return out;
}

std::string Lines::all() const {
    std::string out;
    for (const Piece& piece : pieces_) out.append(bytes_, piece.begin, piece.length);
    return out;
}

}  // namespace usrdef::text
