// The undo file of a writing run.
#include "store/undo_log.h"

#include <limits>

namespace usrdef::store {

void UndoLog::add(const format::UndoRecord& record) {
    const std::vector<std::uint8_t> bytes = format::EncodeUndoRecord(record);
    if (batch_.empty()) batch_.reserve(kBatchReserve);
    batch_.insert(batch_.end(), bytes.begin(), bytes.end());
    ++count_;
}

void UndoLog::add(std::string_view fileName, std::span<const std::uint8_t> image,
                  std::span<const format::PlannedWrite> writes) {
    if (batch_.empty()) batch_.reserve(kBatchReserve);
    format::AppendUndoRecord(batch_, fileName, image, writes);
    ++count_;
    // Made at the batch's first record, before the batch's files hold many descriptors.
    open();
}

bool UndoLog::open() {
    if (journal_) return true;
    journal_ = directory_.startJournal(format::kUndoFileName);
    error_ = journal_ ? 0 : directory_.lastError();
    return journal_ != nullptr;
}

bool UndoLog::commit() {
    std::vector<std::uint8_t> batch = std::move(batch_);
    batch_.clear();
    count_ = 0;
    if (batch.empty()) return true;
    error_ = 0;
    if (!journal_) journal_ = directory_.startJournal(format::kUndoFileName);
    if (!journal_) {
        error_ = directory_.lastError();
        return false;
    }
    if (journal_->append(batch) && journal_->sync()) return true;
    error_ = journal_->lastError();
    return false;
}

std::optional<UndoFile> OpenUndoFile(platform::Directory& directory, const std::string& stored) {
    std::unique_ptr<platform::File> file = directory.open(stored, false);
    if (!file) return std::nullopt;
    UndoFile undo;
    undo.identity = file->identity();
    undo.othersCanChange = !undo.identity || undo.identity->othersCanChange;
    const format::UndoFileRead read = format::ReadUndoFile(
        [&file](std::uint64_t position, std::span<std::uint8_t> out) { return file->readAt(position, out); },
        undo.othersCanChange ? 1 : std::numeric_limits<std::size_t>::max());
    file->close();
    if (!read.failed) undo.records = std::move(read.records);
    return undo;
}

}  // namespace usrdef::store
