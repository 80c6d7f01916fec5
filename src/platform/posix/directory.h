// The files of the shared (current) directory: its entries, and files opened without following
// links or blocking on FIFOs.
#pragma once

#include "platform/platform.h"
#include "platform/posix/fd.h"

namespace usrdef::platform::posix {

// The reading ahead that USRDEF_READAHEAD (value) asks for: "N" or "N/US", N a decimal number
// of files (0: none; more than kMostReadAhead counts as kMostReadAhead) and US the
// microseconds a file must take to open and read before files are read ahead (0: from the
// first file on).  Unset, empty or anything else: kDefaultReadAhead files, from the usual time.
constexpr std::size_t kDefaultReadAhead = 8;
constexpr std::size_t kMostReadAhead = 64;
ReadAheadSetting ParseReadAheadSetting(const char* value);

class PosixDirectory final : public Directory {
public:
    // readAhead: the setup files worth reading ahead (see USRDEF_READAHEAD).
    explicit PosixDirectory(ReadAheadSetting readAhead = {}) : readAhead_(readAhead) {}
    // At most an eighth of the descriptors the process may hold beyond those the run keeps for
    // itself (each file read ahead holds one until its turn), so that the loop's file, a batch's
    // files and the undo file still find theirs.
    ReadAheadSetting readAhead() override;
    // In listing.cpp.
    void entries(const std::function<void(const Entry&)>& visit) override;
    Result<std::unique_ptr<File>> open(const std::string& storedName, bool forUpdate) override;
    Result<std::unique_ptr<NewFile>> create(std::string_view upperName) override;
    Result<std::unique_ptr<Journal>> startJournal(std::string_view upperName) override;
    // In path_file.cpp.
    Result<std::unique_ptr<NewFile>> createAt(const std::string& path,
                                              const std::function<bool(std::string_view name)>& mayReplace) override;
    Status remove(const std::string& storedName) override;
    void removeIfSame(const std::string& storedName, const FileIdentity& identity) override;
    // In lock.cpp.
    DirectoryLock lockForChanges() override;

private:
    ReadAheadSetting readAhead_;
    UniqueFd lock_;          // USRDEF.LCK while this run holds its lock
    bool lockHeld_ = false;  // also true where nothing needs a lock (a read-only file system)
};

}  // namespace usrdef::platform::posix
