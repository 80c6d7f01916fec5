// Entry point: the real system's platform and the command line.
#include <string>
#include <vector>

#include "app/usrdef.h"
#include "platform/posix/system.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    usrdef::platform::posix::System system;
    usrdef::platform::Platform platform = system.platform();
    return usrdef::app::Main(args, platform);
}
