// Conversions between character sets through iconv, for the code page of the setup files.
// Used inside the platform only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <iconv.h>

#include "platform/platform.h"

namespace usrdef::platform {

// The name iconv (glibc) knows a code page by.
const char* IconvName(CodePage page);

// One direction of conversion, closed when it goes out of scope.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // False when iconv knows no such conversion.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted, with the shift state ended; none when any of it could not be
    // converted (an invalid or incomplete sequence, or a character the target lacks).
    std::optional<std::string> convert(std::string_view input);

private:
    iconv_t cd_;
};

}  // namespace usrdef::platform
