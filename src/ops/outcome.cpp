// The outcome shared by every operation that meets a damaged file.
#include "ops/outcome.h"

namespace usrdef::ops {

Outcome Damaged(const std::string& fileName) {
    Outcome outcome;
    outcome.say.say("Error.  %s is damaged and was passed over.", fileName.c_str());
    outcome.done = false;
    outcome.passedOver = true;
    return outcome;
}

}  // namespace usrdef::ops
