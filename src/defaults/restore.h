// Restoring a saved default printer: choosing and marking the matching selectable printer,
// then writing the Default Printer packet.
#pragma once

#include "app/run.h"
#include "platform/platform.h"

namespace usrdef::defaults {

// Finds the entry of the user's Selected Printers that is, or most resembles, the saved record
// in run.record, marks it and copies it over the saved record.  0 when an entry was chosen.
int MatchSelectedPrinter(app::Run& run, const platform::SetupFileName& fileName);

// Stores run.record's printer as the file's Default Printer packet.  0 when stored.
int WriteDefaultPrinter(app::Run& run, const platform::SetupFileName& fileName);

// Both in one: the file is opened and checked once, the entry chosen and marked, and when one
// was chosen the Default Printer packet written.  0 when the record was restored.
int RestoreSavedDefault(app::Run& run, const platform::SetupFileName& fileName);

}  // namespace usrdef::defaults
