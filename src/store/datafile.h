// USRDEF.DAT on disk: a new datafile written record by record and put in place only when
// whole, and the saved datafile read back record by record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "format/datafile.h"
#include "platform/platform.h"

namespace usrdef::store {

class DatafileWriter {
public:
    // Starts a new datafile beside the current one; it fails when that cannot be made.
    static platform::Result<std::unique_ptr<DatafileWriter>> Create(platform::Directory& directory);

    // Adds one record after the others.  A failure is remembered: the datafile is then never
    // put in place.
    void append(const format::DatafileRecord& record);
    // Keeps the datafile this one replaces under backupUpperName when it is put in place.
    void keepPrevious(std::string_view backupUpperName) { file_->keepPrevious(backupUpperName); }
    bool failed() const { return failed_; }
    // After a failed append or commit: the system's error number, 0 when none failed.
    int error() const { return error_; }
    // Puts the new datafile in place of the old one.  False when a write failed or it could
    // not be put in place; the old datafile is then as it was.
    [[nodiscard]] bool commit();

    explicit DatafileWriter(std::unique_ptr<platform::NewFile> file) : file_(std::move(file)) {}

private:
    std::unique_ptr<platform::NewFile> file_;
    std::uint64_t end_ = 0;
    bool failed_ = false;
    int error_ = 0;  // of the first call that failed
};

class DatafileReader {
public:
    // Opens the saved datafile for reading; none when there is none (error: ENOENT) or it
    // cannot be opened (error: the system's error number, 0 when none failed).  Also none, with
    // othersCanChange set, when the open file is one that someone besides the user running the
    // program and root could have written: its records say which files are written, and with
    // what, so only a datafile the administrator's own runs made is used.
    static std::unique_ptr<DatafileReader> Open(platform::Directory& directory, int& error, bool& othersCanChange);

    enum class Next {
        Record,   // record holds the next record
        End,      // no more records
        Partial,  // the file ends in part of a record
        Failed,   // a read failed
    };
    Next next(format::DatafileRecord& record);
    // Opened only to be read: a failed close loses nothing.
    void close() { (void)file_->close(); }
    // After Failed: the system's error number, 0 when none failed.
    int error() const { return error_; }

    explicit DatafileReader(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}

    // The records read at a time: a large datafile is read in large pieces, never whole.
    static constexpr std::size_t kBlockRecords = 254;  // just under 64 KiB

private:
    std::unique_ptr<platform::File> file_;
    std::uint64_t position_ = 0;       // where the next block starts
    std::vector<std::uint8_t> block_;  // the records read and not yet handed out
    std::size_t at_ = 0;               // the next record's place in block_
    bool ended_ = false;               // the last read found the end of the file
    int error_ = 0;                    // of the last read
};

}  // namespace usrdef::store
