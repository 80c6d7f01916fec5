// Terminfo padding: the "$<5>", "$<50*>" or "$<2/>" delays that capabilities of old terminals
// carry.  tputs() sends them as pad characters (NUL by default) or sleeps; a pseudo-terminal
// or any terminal of today needs neither, so the console sends capabilities without them.
#pragma once

#include <string>
#include <string_view>

namespace usrdef::platform::posix {

// The capability with every well-formed padding mark removed: "$<", a number of
// milliseconds (digits, at most one "." with digits after it), any of "*" and "/", and ">".
// A "$" that does not start one is kept, as tputs() would send it.
std::string WithoutPadding(std::string_view capability);

}  // namespace usrdef::platform::posix
