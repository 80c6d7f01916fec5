// The default printer queries and the prefix layout report.
#pragma once

#include <cstdint>
#include <string>

#include "app/run.h"
#include "platform/platform.h"

namespace usrdef::reports {

// Reports, through ReportPrintf, whether the file's Default Printer has the searched printer
// name, queue or .PRS name (by run.mode); one line at most per file, nothing without a hit.
// The queue query rewrites searched in place ("/" becomes "\"), and later calls and the hit
// lines see the rewritten text.  0, or -1 when the file cannot be opened, is not a setup file
// or is damaged (each reported on the console window).
int ListDefaults(app::Run& run, const platform::SetupFileName& fileName, std::string& searched);

// Prints the structure of the file's prefix through ReportPrintf: every index block, every
// descriptor with the name of its type, the printer records and a hexadecimal dump of every
// other packet.  Opens the file read-only.  The result of closing the file (0 when it closed
// cleanly), or -1 when it cannot be opened or is not a setup file.
int PrintPrefixLayout(app::Run& run, const platform::SetupFileName& fileName);

// The readable name of a packet type, at most 23 characters.
const char* PacketTypeName(std::uint16_t type);

}  // namespace usrdef::reports
