// The gathered lines: formatting, line ends and the cut of listing lines.
#include "text/lines.h"

#include "text/text.h"

#include <algorithm>
#include <cstdio>

namespace usrdef::text {

// Gathers text back to back in one buffer and notes which channel each stretch belongs to. A
// method that adds text remembers the buffer's size, writes at the end, then passes that start to
// addPiece or pushPiece. Nothing else may be written in between, since a piece's length is
// whatever lies after its start.
void Lines::add(Channel channel, bool lineEnd, const char* format, std::va_list arguments) {
    const std::size_t begin = bytes_.size();
    std::va_list again;
    va_copy(again, arguments);
    char small[kListingLineLimit + 1];
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    if (length > 0) {
        const auto size = static_cast<std::size_t>(length);
        // A listing text too long for small is not formatted again, as addPiece would drop the
        // rest anyway: of 300 characters the first 255 are taken, and the line end added after
        // them is cut off.
        if (size < sizeof small || channel == Channel::Listing) {
            bytes_.append(std::string_view(small, std::min(size, sizeof small - 1)));
        } else {
            // The extra byte is for the null that vsnprintf writes; truncate takes it off before
            // the line end follows.
            std::vsnprintf(bytes_.extend(size + 1), size + 1, format, again);
            bytes_.truncate(begin + size);
        }
    }
    va_end(again);
    if (lineEnd) bytes_.append(kLineEnd);
    addPiece(channel, begin);
}

void Lines::newPiece(Channel channel, std::size_t begin) { pieces_.push_back({channel, begin, bytes_.size() - begin}); }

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

void Lines::listHexDump(std::span<const std::uint8_t> bytes, std::size_t bytesPerLine) {
    // No line of a dump may be longer than a listing line, so none needs cutting here.
    bytesPerLine = std::clamp<std::size_t>(bytesPerLine, 1, (kListingLineLimit - kLineEnd.size()) / kHexCharsPerByte);
    const std::size_t begin = bytes_.size();
    // Only whole lines get a line end: 20 bytes at 16 a line take 20 x 3 + 1 x 2 = 62 characters.
    const std::size_t lines = bytes.size() / bytesPerLine;
    WriteHexLines(bytes_.extend(bytes.size() * kHexCharsPerByte + lines * kLineEnd.size()), bytes, bytesPerLine,
                  kLineEnd);
    pushPiece(Channel::Listing, begin);  // its lines are cut already
}

void Lines::append(const Lines& other) {
    // The pieces of other count from the start of its own buffer, so each copy is moved by the
    // size this one had before. They are not merged here; forEach joins touching pieces of one
    // channel.
    const std::size_t shift = bytes_.size();
    bytes_.append(std::string_view(other.bytes_.data(), other.bytes_.size()));
    for (Piece piece : other.pieces_) {
        piece.begin += shift;
        pieces_.push_back(piece);
    }
}

std::string Lines::text(Channel channel) const {
    std::string out;
    for (const Piece& piece : pieces_)
        if (piece.channel == channel) out.append(bytes_.data() + piece.begin, piece.length);
    return out;
}

std::string Lines::all() const {
    std::string out;
    for (const Piece& piece : pieces_) out.append(bytes_.data() + piece.begin, piece.length);
    return out;
}

}  // namespace usrdef::text
