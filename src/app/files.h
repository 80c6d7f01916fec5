// The per-file steps of the modes: each opens a setup file through the store, lets the
// operation decide, says its lines, applies its edits and closes the file.  Each gives 0, or
// -1 when the file could not be used or the operation could not do its work (each reported
// in one line that names the file).
#pragma once

#include <string_view>
#include <vector>

#include "app/run.h"
#include "format/records.h"
#include "ops/change.h"
#include "ops/query.h"
#include "platform/platform.h"
#include "store/datafile.h"

namespace usrdef::app {

// Collects the user's default into the datafile; a failed write of it is the writer's.
int CollectFile(Run& run, const platform::SetupFileName& name, store::DatafileWriter& datafile);

// Restores a saved record: the matching entry is marked and written as the Default Printer.
int RestoreFile(Run& run, const platform::SetupFileName& name, const format::DefaultPrinter& saved);

// Applies the change lines.
int ChangeFile(Run& run, const platform::SetupFileName& name, const std::vector<ops::ChangeLine>& lines);

// Lists the file when its default is the searched name; opened for update, as a check that
// the user could still change it.
int QueryFile(Run& run, const platform::SetupFileName& name, ops::QueryKind kind, std::string_view searched);

// Lists the layout of the file's prefix; opened read-only.  The result of closing the file.
int ReportFile(Run& run, const platform::SetupFileName& name);

}  // namespace usrdef::app
