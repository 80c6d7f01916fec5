// The three help pages and the banner they share with the console layout.
#pragma once

#include <string>

#include "platform/platform.h"

namespace usrdef::app {

// "USRDEF Version (2.0)", five blanks and the owner notice.
std::string BannerText();

// Shows the three pages, waiting for a key after the first two.  False when a signal ended a
// wait; the caller then ends the run as interrupted.
bool ShowHelp(platform::Console& console);

// The three pages one after another, each with its banner, without clearing or key waits:
// what "usrdef --help" writes to standard output.
std::string HelpPages();

// "usrdef 2.0\n": what "usrdef --version" writes.
std::string VersionLine();

}  // namespace usrdef::app
