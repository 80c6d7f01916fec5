// Output routing between the console window and the printer.
#include "app/run.h"

#include <cstdarg>

#include "store/listing.h"

namespace usrdef::app {

// The channel is chosen for each text, so one set of lines can be split between printer and
// console, each keeping its order.
void Run::Say(const text::Lines& lines) {
    lines.forEach([this](text::Channel channel, std::string_view text) {
        if (channel == text::Channel::Listing && printerOutput)
            platform.printer.write(text);
        else
            platform.console.write(text);
    });
}

// Goes to the window channel, so it reaches the console even when listings are printed. The true
// asks for the line end, which Text leaves out.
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

// Leaves the conditions to the overload below, so both forms stay silent in the same cases.
void Run::Reason(int error) {
    text::Lines lines;
    Reason(lines, error);
    Say(lines);
}

void Run::Reason(text::Lines& lines, int error) const {
    if (traced() && !listing && error != 0) lines.sayText("    reason: %s\n\r", platform::ReasonText(error).c_str());
}

// Returns before the directory is looked through when nothing would be said. Unlike Reason, it
// does not fall silent while a listing is under way.
void Run::PassedOver() {
    if (!traced()) return;
    for (const store::PassedOverEntry& entry : store::PassedOver(platform.directory))
        Text("Passed over %s: %s.\n\r", entry.stored.c_str(), entry.why);
}

}  // namespace usrdef::app
