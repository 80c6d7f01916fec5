// The setup files on disk: opening one for an operation (its image read whole, after its
// header and size are checked) and applying the edits an operation decided, in their order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "format/edit.h"
#include "format/records.h"
#include "platform/platform.h"

namespace usrdef::store {

// The largest setup file that is read (see there).
using format::kMaxSetupFileSize;

enum class Access { ReadOnly, Update };

enum class OpenResult {
    Opened,
    CannotOpen,    // missing, not a regular file, or read-only when asked for update
    CannotRead,    // a read failed, or there was no memory for the image
    NotSetupFile,  // no whole file header with the setup-file mark
    TooLarge,      // larger than kMaxSetupFileSize; never read whole
};

struct SetupFile {
    std::unique_ptr<platform::File> file;
    std::vector<std::uint8_t> image;  // the whole file as it was read
    // For a file read ahead: its stamp before the image was read, to see before a write that
    // nobody changed it since.  None for a file read at its turn.
    std::optional<platform::FileStamp> readStamp{};
};

struct Opened {
    OpenResult result = OpenResult::CannotOpen;
    SetupFile setup;  // file and image when Opened
    int error = 0;    // CannotOpen, CannotRead: the system's error number, 0 when none failed
};

struct OpenOptions {
    // Take the file's stamp before reading it (see SetupFile::readStamp).  Where it cannot be
    // had, a file with `deferred` is not read (CannotOpen, `deferred` set); any other is read
    // without one.
    bool stamp = false;
    // A file larger than this is not read: the result is CannotOpen with `deferred` set.
    std::uint64_t largestImage = kMaxSetupFileSize;
    bool* deferred = nullptr;
    // Room whose memory the image is read into, taken from here: a loop that gives back the
    // image of each file it is done with reads file after file without an allocation.
    std::vector<std::uint8_t>* room = nullptr;
};

// Opens name.stored and reads it whole; the file is closed again unless it was Opened.
Opened OpenSetupFile(platform::Directory& directory, const platform::SetupFileName& name, Access access,
                     const OpenOptions& options = {});

// True when a file read with its stamp is no longer as it was read: its stamp, asked again of
// the open file (the descriptor its edits would be written with), differs or cannot be had.
// False for a file read without one.
bool ChangedSinceRead(SetupFile& setup);

// Reads an open setup file again, through its descriptor, as it is now: its stamp, then its
// image.  False when the stamp or the image cannot be had or the file is no longer a setup file
// of a size to be read whole.
[[nodiscard]] bool ReadAgain(SetupFile& setup);

// A step of writing a file that failed: its failure format (with the file's name as its one
// argument) and the system's error number of the call that failed, 0 when none did (a position
// the file no longer has, bytes that are not the ones expected).
struct EditFailure {
    const char* format = nullptr;
    int error = 0;
};

// Applies the edits in order and stops at the first that fails.  What each kind needs of
// the file is checked against its size as the store knows it: a write inside the file, an
// append at its end, a check reading back the very bytes the edit holds.  None when every
// edit was applied, else the failure of the edit that failed, with its failure format.
[[nodiscard]] std::optional<EditFailure> ApplyEdits(platform::File& file, std::span<const format::Edit> edits);

// Reads the whole of an open file (such as the change file) of at most `most` bytes: a larger
// one, a sparse file that a user put there perhaps, is not read at all.  It fails when it is
// larger (EFBIG), when a read failed or the size cannot be had (the call's reason), or when
// there is no memory for it (0).
platform::Result<std::vector<std::uint8_t>> ReadWhole(platform::File& file, std::uint64_t most);

}  // namespace usrdef::store
