// Output routing between the console window and the printer.
#include "app/run.h"

#include <cstdarg>


namespace usrdef::app {

void Run::Say(const text::Lines& lines) {
    lines.forEach([this](text::Channel channel, std::string_view text) {
        if (channel == text::Channel::Listing && printerOutput)
            platform.printer.write(text);
        else
            platform.console.write(text);
    });
}

void Run::Say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    text::Lines lines;
    lines.add(text::Channel::Window, true, format, arguments);
    va_end(arguments);
    Say(lines);
}

void Run::Text(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    text::Lines lines;
    lines.add(text::Channel::Window, false, format, arguments);
    va_end(arguments);
    Say(lines);
}

}  // namespace usrdef::app
