// printf-style formatting into a std::string.
#pragma once

#include <cstdarg>
#include <string>

namespace usrdef::text {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, std::va_list arguments);

}  // namespace usrdef::text
