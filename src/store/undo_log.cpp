// The undo file of a writing run.
#include "store/undo_log.h"

#include <limits>

namespace usrdef::store {

// Only queues the record: unlike the other overload, it leaves making the undo file to open() or
// commit().
void UndoLog::add(const format::UndoRecord& record) {
    const std::vector<std::uint8_t> bytes = format::EncodeUndoRecord(record);
    // commit() moves the buffer away, so each batch starts without capacity; reserving 1 MiB up
    // front spares repeated regrowth.
    if (batch_.empty()) batch_.reserve(kBatchReserve);
    batch_.insert(batch_.end(), bytes.begin(), bytes.end());
    ++count_;
}

void UndoLog::add(std::string_view fileName, std::span<const std::uint8_t> image,
                  std::span<const format::PlannedWrite> writes) {
    if (batch_.empty()) batch_.reserve(kBatchReserve);
    format::AppendUndoRecord(batch_, fileName, image, writes);
    ++count_;
    // Made at the batch's first record, before the batch's files hold many descriptors.  A
    // failure is met again at the batch's commit, which says why.
    (void)open();
}

platform::Status UndoLog::open() {
    // One journal serves all batches of the run. After a failed start journal_ stays null, so the
    // next call tries again.
    if (journal_) return {};
    platform::Result<std::unique_ptr<platform::Journal>> started = directory_.startJournal(format::kUndoFileName);
    if (!started) return platform::Failure{started.error()};
    journal_ = std::move(*started);
    return {};
}

platform::Status UndoLog::commit() {
    // The batch is taken out before any step can fail: after a failed commit its records are gone
    // and pending() is 0, so they never mix with the next batch's.
    std::vector<std::uint8_t> batch = std::move(batch_);
    batch_.clear();
    count_ = 0;
    if (batch.empty()) return {};
    if (platform::Status made = open(); !made) return made;
    if (platform::Status appended = journal_->append(batch); !appended) return appended;
    return journal_->sync();
}

std::optional<UndoFile> OpenUndoFile(platform::Directory& directory, const std::string& stored) {
    platform::Result<std::unique_ptr<platform::File>> opened = directory.open(stored, false);
    if (!opened) return std::nullopt;
    platform::File& file = **opened;
    UndoFile undo;
    if (const platform::Result<platform::FileIdentity> identity = file.identity()) undo.identity = *identity;
    // A file whose identity cannot be had counts as one that others can change.
    undo.othersCanChange = !undo.identity || undo.identity->othersCanChange;
    const format::UndoFileRead read = format::ReadUndoFile(
        [&file](std::uint64_t position, std::span<std::uint8_t> out) -> std::ptrdiff_t {
            // -1 marks a failed read, keeping it apart from a count of 0.
            const platform::Result<std::size_t> got = file.readAt(position, out);
            return got ? static_cast<std::ptrdiff_t>(*got) : -1;
        },
        undo.othersCanChange ? 1 : std::numeric_limits<std::size_t>::max());
    (void)file.close();  // opened only to be read: a failed close loses nothing
    // After a failed read the result still holds the identity, with no records; nullopt means only
    // that the open failed.
    if (!read.failed) undo.records = std::move(read.records);
    return undo;
}

}  // namespace usrdef::store
