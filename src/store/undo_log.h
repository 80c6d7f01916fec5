// The undo file a writing run keeps: one record per setup file it is about to change, made
// durable in batches before any of the batch's files is written; and the same file opened
// and its records read back for the back-out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/undo.h"
#include "platform/platform.h"

namespace usrdef::store {

class UndoLog {
public:
    explicit UndoLog(platform::Directory& directory) : directory_(directory) {}

    // Adds the record of a file to the batch.
    void add(const format::UndoRecord& record);
    // Adds the record of writes to be made in order to the file whose bytes are image.
    void add(std::string_view fileName, std::span<const std::uint8_t> image,
             std::span<const format::PlannedWrite> writes);
    // Makes the undo file now, if it is not made yet (it reaches the directory only at its first
    // sync, so the previous run's undo file stays until then): before a batch's files hold many
    // descriptors, and before a writing run writes anything, to know that its records can be
    // kept.  It fails when it cannot be made.
    platform::Status open();
    // Writes the batch's records and makes them durable: when that succeeded, the batch's files
    // may be written.  It fails when the undo file could not be made, written or synced: none
    // of the batch's files may be written, and the next batch tries again.  The first batch that
    // is made durable replaces the undo file of the previous run.
    platform::Status commit();
    // The records waiting in the batch.
    std::size_t pending() const { return batch_.empty() ? 0 : count_; }

private:
    static constexpr std::size_t kBatchReserve = 1024 * 1024;

    platform::Directory& directory_;
    std::unique_ptr<platform::Journal> journal_;
    std::vector<std::uint8_t> batch_;
    std::size_t count_ = 0;
};

// The undo file as it was opened: which file it is, who could have written it, and its whole
// records (none when a read failed).
struct UndoFile {
    std::optional<platform::FileIdentity> identity;
    bool othersCanChange = false;
    std::vector<format::UndoRecord> records;
};

// Opens the undo file without following a link or waiting on a FIFO, as a regular file only
// (else there is none), and judges it by the open file itself before a byte of it is read, so
// that a name exchanged in the meantime changes nothing.  Of one that others could have
// written, only whether it holds a whole record is read: none of it is used.
std::optional<UndoFile> OpenUndoFile(platform::Directory& directory, const std::string& stored);

}  // namespace usrdef::store
