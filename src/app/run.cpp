// Output routing between the console window and the printer.
#include "app/run.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "text/format.h"

namespace usrdef::app {

void Run::ReportPrintf(const char* format, ...) {
    char buffer[256];
    std::va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length <= 0) return;
    ReportText(std::string_view(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1)));
}

void Run::ReportText(std::string_view text) {
    text = text.substr(0, 255);
    if (printerOutput)
        platform.printer.write(text);
    else
        platform.console.write(text);
}

void Run::Message(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    platform.console.write(text::FormatV(format, arguments));
    va_end(arguments);
}

}  // namespace usrdef::app
