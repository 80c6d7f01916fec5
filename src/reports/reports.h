// The default printer queries and the prefix layout report.
#pragma once

#include <string>

#include "app/run.h"
#include "platform/platform.h"

namespace usrdef::reports {

// Reports, through ReportPrintf, whether the file's Default Printer has the searched printer
// name, queue or .PRS name (by run.mode).  The queue query rewrites searched in place.
int ListDefaults(app::Run& run, const platform::SetupFileName& fileName, std::string& searched);

// Prints the structure of the file's prefix through ReportPrintf.
int PrintPrefixLayout(app::Run& run, const platform::SetupFileName& fileName);

}  // namespace usrdef::reports
