// The program: command line, console layout, run modes and exit status.
#pragma once

#include <span>
#include <string>

#include "platform/platform.h"

namespace usrdef::app {

// Runs the program on the command line args (args[0] is the program name) and gives the
// exit status.
int Main(std::span<const std::string> args, platform::Platform& platform);

}  // namespace usrdef::app
