// The change file USRDEF.CHG: offered at start-up and applied to every setup file.
#pragma once

#include "app/run.h"

namespace usrdef::change {

enum class ChangeStep {
    Continue,     // no change file, or it was ignored, deleted or applied
    CannotOpen,   // accepted but not openable: the run ends with status 255
    Interrupted,  // a signal arrived while waiting for the answer
};

ChangeStep RunChangeFileStep(app::Run& run);

}  // namespace usrdef::change
