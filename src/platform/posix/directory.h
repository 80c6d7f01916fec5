// The files of the shared (current) directory: the setup-file search, the fixed names found
// in any letter case, and files opened without following links or blocking on FIFOs.
#pragma once

#include "platform/platform.h"
#include "platform/posix/fd.h"

namespace usrdef::platform::posix {

// The number of setup files read ahead that USRDEF_READAHEAD (value) asks for: a decimal
// number of files, 0 for none, more than kMostReadAhead counting as kMostReadAhead; unset,
// empty or anything else, kDefaultReadAhead.
constexpr std::size_t kDefaultReadAhead = 8;
constexpr std::size_t kMostReadAhead = 64;
std::size_t readAheadSetting(const char* value);

class PosixDirectory final : public Directory {
public:
    // readAhead: the setup files worth reading ahead (see USRDEF_READAHEAD).
    explicit PosixDirectory(std::size_t readAhead = 0) : readAhead_(readAhead) {}
    std::size_t readAhead() override { return readAhead_; }
    std::unique_ptr<Worker> startWorker(std::function<void()> work) override;
    std::unique_ptr<SetupFileList> setupFiles() override;
    std::optional<std::string> findFixed(std::string_view upperName) override;
    std::unique_ptr<File> open(const std::string& storedName, bool forUpdate) override;
    std::unique_ptr<NewFile> create(std::string_view upperName) override;
    bool remove(const std::string& storedName) override;
    // In lock.cpp.
    DirectoryLock lockForChanges() override;

private:
    std::size_t readAhead_;
    UniqueFd lock_;          // USRDEF.LCK while this run holds its lock
    bool lockHeld_ = false;  // also true where nothing needs a lock (a read-only file system)
};

}  // namespace usrdef::platform::posix
