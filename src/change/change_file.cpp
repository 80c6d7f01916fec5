// The change-file step.
#include "change/change_file.h"

namespace usrdef::change {

// The change file is not offered yet.
ChangeStep RunChangeFileStep(app::Run&) { return ChangeStep::Continue; }

}  // namespace usrdef::change
