// The per-file steps of the modes: each takes a setup file as the store opened it (at its turn
// or read ahead), lets the operation decide, says its lines, applies its edits and closes the
// file.  Each gives 0, or -1 when the file could not be used or the operation could not do its
// work (each reported in one line that names the file).
#pragma once

#include <string_view>
#include <vector>

#include "app/run.h"
#include "format/records.h"
#include "ops/change.h"
#include "ops/query.h"
#include "platform/platform.h"
#include "store/datafile.h"
#include "store/read_ahead.h"
#include "store/setup_file.h"

namespace usrdef::app {

// `files`, when given, closes the files a step does not write, on one of its workers.

// Collects the user's default into the datafile; a failed write of it is the writer's.
int CollectOpenedFile(Run& run, store::ReadAhead::Next file, store::ReadAhead* files, store::DatafileWriter& datafile);

// Restores a saved record: the matching entry is marked and written as the Default Printer.
int RestoreOpenedFile(Run& run, store::ReadAhead::Next file, const format::DefaultPrinter& saved);

// Applies the change lines.
int ChangeOpenedFile(Run& run, store::ReadAhead::Next file, const std::vector<ops::ChangeLine>& lines);

// Lists the file when its default is the searched name; opened for update, as a check that
// the user could still change it.
int QueryOpenedFile(Run& run, store::ReadAhead::Next file, store::ReadAhead* files, ops::QueryKind kind,
              std::string_view searched);

// Lists the layout of the file's prefix; opened read-only.
int ReportOpenedFile(Run& run, store::ReadAhead::Next file, store::ReadAhead* files);

// The same steps with the file opened at their turn and closed by the step.
int CollectFile(Run& run, const platform::SetupFileName& name, store::DatafileWriter& datafile);
int RestoreFile(Run& run, const platform::SetupFileName& name, const format::DefaultPrinter& saved);
int ChangeFile(Run& run, const platform::SetupFileName& name, const std::vector<ops::ChangeLine>& lines);
int QueryFile(Run& run, const platform::SetupFileName& name, ops::QueryKind kind, std::string_view searched);
int ReportFile(Run& run, const platform::SetupFileName& name);

}  // namespace usrdef::app
