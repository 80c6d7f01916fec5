// Restoring a saved default printer.
#include "defaults/restore.h"

namespace usrdef::defaults {

// Matching and writing are not built yet: every record is passed over and no file is touched.
int MatchSelectedPrinter(app::Run&, const platform::SetupFileName&) { return -1; }

int WriteDefaultPrinter(app::Run&, const platform::SetupFileName&) { return -1; }

}  // namespace usrdef::defaults
