// Test-only preload library: the first syncs of regular files wait until the test says to go
// on, as a slow sync of a network file system would.  USRDEF_TEST_PAUSES names a directory and a
// count, "DIR:N": at each of the first N syncs of a regular file, the library makes DIR/paused.K
// (K from 1) and waits until DIR/resume.K exists, at most kLongestWait.  Then it syncs.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr std::chrono::seconds kLongestWait{30};
std::atomic<int> syncs{0};

void PauseBefore(int fd) {
    const char* setting = std::getenv("USRDEF_TEST_PAUSES");
    struct stat st {};
    if (setting == nullptr || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string value = setting;
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos) return;
    const std::string dir = value.substr(0, colon);
    const int pauses = std::atoi(value.c_str() + colon + 1);
    const int number = ++syncs;
    if (number > pauses) return;
    std::ofstream(dir + "/paused." + std::to_string(number)).put('1');
    const std::string resume = dir + "/resume." + std::to_string(number);
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    while (access(resume.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

extern "C" int fsync(int fd) {
    PauseBefore(fd);
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
