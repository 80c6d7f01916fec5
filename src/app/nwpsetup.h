// What Full says about the network setup program NWPSETUP: the candidates passed over, why it
// did not run or how it ended, and the status that leaves the run with.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/status.h"
#include "platform/platform.h"

namespace usrdef::app {

struct NwpSetupReport {
    std::vector<std::string> lines;  // console lines, each ending in "\n\r"
    int status = kExitDone;          // kExitNotDone when NWPSETUP did not run
};

// Whether the search found a program that can be started: one that is no DOS program, or a
// DOS program with a DOSBox to run it.
bool CanRun(const platform::NwpSetupSearch& search);

// The lines for the candidates the search passed over because others can change them or
// because of a twin in another letter case (the programs), then, for a DOS program, the
// DOSBoxes passed over because others can change them; each in the order met.
std::vector<std::string> RefusalLines(const platform::NwpSetupSearch& search);

// The lines for a search, after its refusals, and, when the program was run, how it ended.  A
// program that ran and ended badly is reported, and the status stays 0: DOS programs' exit
// codes, and DOSBox's, say nothing reliable about the setup files.
NwpSetupReport ReportNwpSetup(const platform::NwpSetupSearch& search, const std::optional<platform::ProgramEnd>& end);

// Searches NWPSETUP, says its refusal lines through say before anything runs (so they come
// before the program's own output), runs it when it can be started and waits for it; the
// report of what became of it.
NwpSetupReport RunNwpSetup(platform::Programs& programs, const std::function<void(const std::string&)>& say);

// The line a preview writes for a program that would be run: "Would run %s.\n\r", or
// "Would run %s through %s.\n\r" with DOSBox for a DOS program.  None when it would not run:
// ReportNwpSetup with no end then gives the lines that stand in its place.
std::optional<std::string> WouldRunLine(const platform::NwpSetupSearch& search);

}  // namespace usrdef::app
