// Helpers of the platform layer that need no operating system.
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace usrdef::platform {

namespace {

// A worker on a thread of the standard library.
class ThreadWorker final : public Worker {
public:
    explicit ThreadWorker(std::function<void()> work) : thread_(std::move(work)) {}
    ~ThreadWorker() override { thread_.join(); }

private:
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Worker> Directory::startWorker(std::function<void()> work) {
    try {
        return std::make_unique<ThreadWorker>(std::move(work));
    } catch (const std::system_error&) {
        return nullptr;  // no thread to be had: the caller does the work itself
    }
}

std::string reasonText(int error) { return std::strerror(error); }

}  // namespace usrdef::platform
