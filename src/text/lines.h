// What the program says, gathered in order before it is sent: window lines, which always go
// to the console window, and listing lines, which go to the printer when printer output is
// on.  This is the one place that writes the DOS line end and cuts a listing line.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/buffer.h"
#include "text/text.h"

namespace usrdef::text {

// The DOS console's line end: a line feed, then a carriage return.
constexpr std::string_view kLineEnd = "\n\r";
// A listing line holds at most this many characters, its line end included; the rest of a
// longer one is dropped.
constexpr std::size_t kListingLineLimit = 255;

enum class Channel : std::uint8_t { Window, Listing };

class Lines {
public:
    // A window line: the formatted text, then the line end.
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Window text that carries its own line ends, or none.
    void sayText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A listing line: the formatted text, then the line end, cut to kListingLineLimit.
    void list(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Listing text that carries its own line ends, or none, cut to kListingLineLimit.
    void listText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Listing text that needs no formatting, cut to kListingLineLimit.
    void listRaw(std::string_view text);
    // A listing line made of these parts, then the line end, cut to kListingLineLimit.  Each
    // part is a string literal, whose length is known here, or a std::string_view.
    template <typename... Parts>
    void listJoined(const Parts&... parts) {
        const std::size_t begin = bytes_.size();
        char* out = bytes_.extend((PartSize(parts) + ... + kLineEnd.size()));
        ((out = PutPart(out, parts)), ...);
        CopyShort(out, kLineEnd);
        addPiece(Channel::Listing, begin);
    }
    // A hexadecimal dump as listing lines of bytesPerLine bytes each (see WriteHex); every
    // whole line is ended, a last, shorter one is not.  One piece, written in place.
    void listHexDump(std::span<const std::uint8_t> bytes, std::size_t bytesPerLine);
    // The same as the four above, for a caller that was given the arguments.
    void add(Channel channel, bool lineEnd, const char* format, std::va_list arguments);
    // Every piece of other, after the ones already here.
    void append(const Lines& other);

    bool empty() const { return pieces_.empty(); }
    // Makes room for about this many bytes of text, so that a long listing is not copied as it grows.
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    // Drops every piece and keeps the room, for the next lines to be gathered in.
    void clear() {
        bytes_.clear();
        pieces_.clear();
    }
    // Calls send(channel, text) for each run of pieces of one channel, in order.
    template <typename Send>
    void forEach(Send&& send) const {
        std::size_t i = 0;
        while (i < pieces_.size()) {
            const Channel channel = pieces_[i].channel;
            const std::size_t begin = pieces_[i].begin;
            std::size_t end = begin;
            while (i < pieces_.size() && pieces_[i].channel == channel && pieces_[i].begin == end) {
                end += pieces_[i].length;
                ++i;
            }
            send(channel, std::string_view(bytes_.data() + begin, end - begin));
        }
    }
    // The text of every piece of one channel, in order (for tests).
    std::string text(Channel channel) const;
    // Every piece's text whatever its channel, in order.
    std::string all() const;

private:
    // The length and the copy of one part of a joined line: a literal's is known without a search.
    template <std::size_t N>
    static constexpr std::size_t PartSize(const char (&)[N]) {
        return N - 1;
    }
    static std::size_t PartSize(std::string_view part) { return part.size(); }
    template <std::size_t N>
    static char* PutPart(char* out, const char (&part)[N]) {
        std::memcpy(out, part, N - 1);
        return out + (N - 1);
    }
    static char* PutPart(char* out, std::string_view part) { return CopyShort(out, part); }

    // The text from begin on as a piece; a listing piece cut to one listing line first.
    void addPiece(Channel channel, std::size_t begin) {
        if (channel == Channel::Listing && bytes_.size() - begin > kListingLineLimit)
            bytes_.truncate(begin + kListingLineLimit);
        pushPiece(channel, begin);
    }
    void pushPiece(Channel channel, std::size_t begin) {
        if (bytes_.size() == begin) return;  // an empty text says nothing
        // Text follows text without gaps, so a piece of the same channel as the last one extends it.
        if (!pieces_.empty() && pieces_.back().channel == channel &&
            pieces_.back().begin + pieces_.back().length == begin) {
            pieces_.back().length += bytes_.size() - begin;
            return;
        }
        newPiece(channel, begin);
    }
    void newPiece(Channel channel, std::size_t begin);

    struct Piece {
        Channel channel;
        std::size_t begin;
        std::size_t length;
    };

    Buffer bytes_;  // every piece's text, back to back
    std::vector<Piece> pieces_;
};

}  // namespace usrdef::text
