// The back-out mode (letter b): puts every setup file the last writing run changed back as it
// was, from the undo file.
#pragma once

#include "app/run.h"

namespace usrdef::app {

// Says and does the back-out; the status: kExitNotDone when a file was left as it is or could
// not be put back whole, or when the undo file is one that others could have written, else
// kExitDone.
int BackOutMode(Run& run);

}  // namespace usrdef::app
