// Putting setup files back as a back-out decided.  Each file the records name is read for the
// decision and closed again, since a back-out may name more files than a process may hold
// open.  At its turn it is opened and read again, and only a file that still holds exactly
// what the decision was made on is written: one a user saved in the meantime is left as it is.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "format/undo.h"
#include "platform/platform.h"

namespace usrdef::store {

class PutBackFiles {
public:
    // The setup files of the directory that `names` (upper-cased) name; a name no setup file
    // of the listing has is never opened.
    PutBackFiles(platform::Directory& directory, const std::set<std::string>& names);

    // The file's bytes as they are now, for the decision; none when it is not among the setup
    // files, cannot be opened for update (also in a preview, which so finds the files it could
    // not write) or read, or is larger than a setup file can be.  What it gives is what the
    // file must still hold at its put-back.
    std::optional<std::vector<std::uint8_t>> read(const std::string& upper);

    enum class End {
        PutBack,  // every edit was made, the file cut to its size, synced and closed
        Changed,  // it no longer holds what read() gave (or cannot be read again): left as it is
        Failed,   // a step failed: `failure` is its format (with the file's name), `error` why
    };
    struct Ended {
        End end = End::PutBack;
        const char* failure = nullptr;
        int error = 0;
    };
    // Opens and reads the file again and, while it holds what read() gave last, makes the writes
    // in order, cuts it to size when it is longer, and syncs and closes it, so that it is on
    // the disk before the undo file goes.
    Ended putBack(const std::string& upper, std::span<const format::PlannedWrite> writes, std::uint64_t size);

private:
    // What a file held when it was read: its size and checksum, so that the back-out's memory
    // does not grow with the files' bytes.
    struct Seen {
        std::size_t size = 0;
        std::uint32_t checksum = 0;
    };
    struct Read {
        std::unique_ptr<platform::File> file;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<Read> open(const std::string& upper);

    platform::Directory& directory_;
    std::map<std::string, std::string> stored_;  // upper-cased name -> name as stored
    std::map<std::string, Seen> seen_;
};

}  // namespace usrdef::store
