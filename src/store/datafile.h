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
    // put in place, and the commit fails with its reason.
    void append(const format::DatafileRecord& record);
    // Keeps the datafile this one replaces under backupUpperName when it is put in place.
    void keepPrevious(std::string_view backupUpperName) { file_->keepPrevious(backupUpperName); }
    bool failed() const { return !written_; }
    // Puts the new datafile in place of the old one.  It fails when a write failed or it could
    // not be put in place; the old datafile is then as it was.
    platform::Status commit();

    explicit DatafileWriter(std::unique_ptr<platform::NewFile> file) : file_(std::move(file)) {}

private:
    std::unique_ptr<platform::NewFile> file_;
    std::uint64_t end_ = 0;
    platform::Status written_;  // success, or why the first append that failed did
};

class DatafileReader {
public:
    // What opening the saved datafile gave: the reader, or why there is none.  It fails when
    // there is none (ENOENT) or it cannot be opened (the system's error number, 0 when none
    // failed).  It also fails, with othersCanChange set, when the open file is one that someone
    // besides the user running the program and root could have written: its records say which
    // files are written, and with what, so only a datafile the administrator's own runs made is
    // used.
    struct Opening {
        platform::Result<std::unique_ptr<DatafileReader>> reader = platform::Failure{};
        bool othersCanChange = false;
    };
    static Opening Open(platform::Directory& directory);

    enum class Next {
        Record,   // record holds the next record
        End,      // no more records
        Partial,  // the file ends in part of a record
    };
    // The next record; it fails when a read failed.
    platform::Result<Next> next(format::DatafileRecord& record);
    // Opened only to be read: a failed close loses nothing.
    void close() { (void)file_->close(); }

    explicit DatafileReader(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}

    // The records read at a time: a large datafile is read in large pieces, never whole.
    static constexpr std::size_t kBlockRecords = 254;  // just under 64 KiB

private:
    std::unique_ptr<platform::File> file_;
    std::uint64_t position_ = 0;       // where the next block starts
    std::vector<std::uint8_t> block_;  // the records read and not yet handed out
    std::size_t at_ = 0;               // the next record's place in block_
    bool ended_ = false;               // the last read found the end of the file
};

}  // namespace usrdef::store
