// The undo file of a writing run.
#include "app/undo_log.h"

namespace usrdef::app {

void UndoLog::add(const format::UndoRecord& record) {
    const std::vector<std::uint8_t> bytes = format::EncodeUndoRecord(record);
    batch_.insert(batch_.end(), bytes.begin(), bytes.end());
    ++count_;
}

bool UndoLog::commit() {
    std::vector<std::uint8_t> batch = std::move(batch_);
    // A moved-from vector has no guaranteed content, so it is cleared before the next add.
    batch_.clear();
    count_ = 0;
    if (batch.empty()) return true;
    // Started with the first batch that holds records; later commits append to the same journal.
    if (!journal_) journal_ = directory_.startJournal(format::kUndoFileName);
    return journal_ && journal_->append(batch) && journal_->sync();
}

}  // namespace usrdef::app
