// The files of the shared (current) directory: the setup-file search, the fixed names found
// in any letter case, and files opened without following links or blocking on FIFOs.
#pragma once

#include "platform/platform.h"
#include "platform/posix/fd.h"

namespace usrdef::platform::posix {

class PosixDirectory final : public Directory {
public:
    std::unique_ptr<SetupFileList> setupFiles() override;
    std::optional<std::string> findFixed(std::string_view upperName) override;
    std::unique_ptr<File> open(const std::string& storedName, bool forUpdate) override;
    std::unique_ptr<NewFile> create(std::string_view upperName) override;
    bool remove(const std::string& storedName) override;
    // In lock.cpp.
    DirectoryLock lockForChanges() override;

private:
    UniqueFd lock_;          // USRDEF.LCK while this run holds its lock
    bool lockHeld_ = false;  // also true where nothing needs a lock (a read-only file system)
};

}  // namespace usrdef::platform::posix
