// Text written on this system, put into the setup files' code page before it is used: the
// change file and the searched name of a query.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace usrdef::app {

// A change file's text as the change pass reads it.
struct ChangeFileText {
    std::string text;                         // in the code page
    std::vector<unsigned long> lackingLines;  // left out: a character the code page lacks (from 1)
};

// A change file that holds bytes of 0x80 or more and is valid UTF-8 is converted line by line
// (a line ends after its line feed, as the change pass reads it), and a line holding a
// character the code page lacks is left out; any other file is taken as it is.  A UTF-8
// byte-order mark that opens the file is dropped first, whatever follows it.
ChangeFileText ChangeFileInCodePage(std::string_view content, platform::CodePage page);

}  // namespace usrdef::app
