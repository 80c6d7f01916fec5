// Removing terminfo padding from a capability before it is sent.
#include "platform/posix/padding.h"

namespace usrdef::platform::posix {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the padding mark ("$<...>") at the start of text, or 0 when there is none.
std::size_t PaddingLength(std::string_view text) {
    if (text.size() < 3 || text[0] != '$' || text[1] != '<') return 0;
    std::size_t at = 2;
    const std::size_t numberStart = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && IsDigit(text[at])) ++at;
    }
    if (at == numberStart) return 0;  // no number at all
    while (at < text.size() && (text[at] == '*' || text[at] == '/')) ++at;
    if (at >= text.size() || text[at] != '>') return 0;
    return at + 1;
}

}  // namespace

std::string WithoutPadding(std::string_view capability) {
    std::string sent;
    sent.reserve(capability.size());
    for (std::size_t at = 0; at < capability.size();) {
        const std::size_t padding = PaddingLength(capability.substr(at));
        if (padding > 0) {
            at += padding;
        } else {
            sent += capability[at++];
        }
    }
    return sent;
}

}  // namespace usrdef::platform::posix
