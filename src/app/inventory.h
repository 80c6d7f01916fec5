// The inventory mode (letter i): every printer of the network and who uses it, as a listing
// and, when a file is named, as CSV for a spreadsheet.
#pragma once

#include "app/run.h"

namespace usrdef::app {

// Says the listing and writes run.inventoryFile; the status: 3 when the CSV file could not be
// written (nothing was), else 0.
int InventoryMode(Run& run);

}  // namespace usrdef::app
