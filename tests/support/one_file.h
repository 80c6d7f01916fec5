// The program's per-file steps on one setup file of a directory: each takes the file from a
// read-ahead whose loop names that file alone, as a mode's loop takes each of its files.  For
// tests of an operation through the step that opens, says, writes and closes.
#pragma once

#include <string_view>
#include <vector>

#include "app/run.h"
#include "format/records.h"
#include "ops/change.h"
#include "ops/query.h"
#include "platform/platform.h"
#include "store/datafile.h"

namespace usrdef::testing {

// Each gives 0, or -1 when the file could not be used or the operation could not do its work.
int CollectFile(app::Run& run, const platform::SetupFileName& name, store::DatafileWriter* datafile);
int QueryFile(app::Run& run, const platform::SetupFileName& name, ops::QueryKind kind, std::string_view searched);
int ReportFile(app::Run& run, const platform::SetupFileName& name);

// The file restored or changed on its own, a batch of one: -1 also when nothing was chosen or a
// write failed.
int RestoreFile(app::Run& run, const platform::SetupFileName& name, const format::DefaultPrinter& saved);
int ChangeFile(app::Run& run, const platform::SetupFileName& name, const std::vector<ops::ChangeLine>& lines);

}  // namespace usrdef::testing
