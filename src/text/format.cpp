// printf-style formatting into a std::string.
#include "text/format.h"

#include <cstdio>

namespace usrdef::text {

// Formats into a stack array first, and lets the length vsnprintf returns decide whether that text
// is whole or must be made again in a string of its size.
std::string FormatV(const char* format, std::va_list arguments) {
    std::va_list again;
    // The first pass uses up arguments, so the second needs this copy.
    va_copy(again, arguments);
    constexpr std::size_t kMostMessages = 256;  // a longer message is formatted twice
    char small[kMostMessages];
    int length = std::vsnprintf(small, sizeof small, format, arguments);
    std::string result;
    if (length < 0) {
        va_end(again);
        return result;
    }
    // The closing null takes a byte too: 255 characters fit, 256 do not.
    if (static_cast<std::size_t>(length) < sizeof small) {
        result.assign(small, static_cast<std::size_t>(length));
    } else {
        result.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(result.data(), result.size(), format, again);
        result.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return result;
}

std::string Format(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string result = FormatV(format, arguments);
    va_end(arguments);
    return result;
}

}  // namespace usrdef::text
