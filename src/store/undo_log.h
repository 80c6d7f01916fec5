// The undo file a writing run keeps: one record per setup file it is about to change, made
// durable in batches before any of the batch's files is written.
#pragma once

#include <cstdint>
#include <memory>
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
    // kept.  False when it cannot be made; error() then says why.
    bool open();
    // Writes the batch's records and makes them durable: true when they are, and the batch's
    // files may be written.  False when the undo file could not be made, written or synced: none
    // of the batch's files may be written, and the next batch tries again.  The first batch that
    // is made durable replaces the undo file of the previous run.
    [[nodiscard]] bool commit();
    // The records waiting in the batch.
    std::size_t pending() const { return batch_.empty() ? 0 : count_; }
    // After an open or a commit that failed: the system's error number, 0 when none failed.
    int error() const { return error_; }

private:
    static constexpr std::size_t kBatchReserve = 1024 * 1024;

    platform::Directory& directory_;
    std::unique_ptr<platform::Journal> journal_;
    std::vector<std::uint8_t> batch_;
    std::size_t count_ = 0;
    int error_ = 0;
};

}  // namespace usrdef::store
