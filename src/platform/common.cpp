// Helpers of the platform layer that need no operating system: the DOS rules for names.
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

// A byte DOS accepts in the base or the extension of a name.  Bytes from 0x80 up are the
// code page's letters and are allowed.
bool isDosNameByte(unsigned char c) {
    if (c < 0x20 || c == 0x7F) {
        return false;
    }
    constexpr std::string_view kForbidden = " \"*+,./:;<=>?[\\]|";
    return kForbidden.find(static_cast<char>(c)) == std::string_view::npos;
}

bool isDosNamePart(std::string_view part, std::size_t maxLength) {
    if (part.empty() || part.size() > maxLength) {
        return false;
    }
    for (const char c : part) {
        if (!isDosNameByte(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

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

bool isPlainDosName(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return isDosNamePart(name, 8);
    }
    return isDosNamePart(name.substr(0, dot), 8) && isDosNamePart(name.substr(dot + 1), 3);
}

std::string reasonText(int error) { return std::strerror(error); }

}  // namespace usrdef::platform
