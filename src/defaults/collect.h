// Collecting a user's Default Printer packet into the datafile.
#pragma once

#include "app/run.h"
#include "platform/platform.h"

namespace usrdef::defaults {

// Reads the first Default Printer packet of the setup file and appends it, with the name that
// the record buffer already holds, to the datafile.  0 when a record was written or the file
// has no such packet (reported), -1 when the file cannot be opened, is not a setup file or is
// damaged.  A failed datafile write sets run.datafileFailed.
int CollectDefaults(app::Run& run, const platform::SetupFileName& fileName);

}  // namespace usrdef::defaults
