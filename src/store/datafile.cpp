// Writing and reading USRDEF.DAT.
#include "store/datafile.h"

#include <array>
#include <cerrno>

#include "store/listing.h"

namespace usrdef::store {

platform::Result<std::unique_ptr<DatafileWriter>> DatafileWriter::Create(platform::Directory& directory) {
    platform::Result<std::unique_ptr<platform::NewFile>> file = directory.create(format::kDatafileName);
    if (!file) return platform::Failure{file.error()};
    return std::make_unique<DatafileWriter>(std::move(*file));
}

void DatafileWriter::append(const format::DatafileRecord& record) {
    if (failed_) return;
    std::array<std::uint8_t, format::kDatafileRecordSize> raw;
    format::EncodeDatafileRecord(record, raw);
    const platform::Status written = file_->writeAt(end_, raw);
    failed_ = !written;
    if (failed_) error_ = written.error();
    end_ += raw.size();
}

bool DatafileWriter::commit() {
    if (failed_) return false;
    const platform::Status committed = file_->commit();
    error_ = committed.error();
    return static_cast<bool>(committed);
}

std::unique_ptr<DatafileReader> DatafileReader::Open(platform::Directory& directory, int& error,
                                                     bool& othersCanChange) {
    error = 0;
    othersCanChange = false;
    std::optional<std::string> stored = FindFixed(directory, format::kDatafileName);
    if (!stored) {
        error = ENOENT;
        return nullptr;
    }
    platform::Result<std::unique_ptr<platform::File>> file = directory.open(*stored, false);
    if (!file) {
        error = file.error();
        return nullptr;
    }
    // Asked of the descriptor the records are read through, before a byte of them is read.
    const platform::Result<platform::FileIdentity> identity = (*file)->identity();
    if (!identity || identity->othersCanChange) {
        othersCanChange = true;
        (void)(*file)->close();  // opened only to be read: a failed close loses nothing
        return nullptr;
    }
    return std::make_unique<DatafileReader>(std::move(*file));
}

DatafileReader::Next DatafileReader::next(format::DatafileRecord& record) {
    constexpr std::size_t kRecord = format::kDatafileRecordSize;
    if (block_.size() - at_ < kRecord && !ended_) {
        // The part of a record left over goes first, then the next block behind it.
        block_.erase(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ = 0;
        const std::size_t kept = block_.size();
        block_.resize(kept + kBlockRecords * kRecord);
        const platform::Result<std::size_t> got = file_->readAt(position_, std::span(block_).subspan(kept));
        error_ = got.error();
        if (!got) {
            block_.resize(kept);
            return Next::Failed;
        }
        block_.resize(kept + *got);
        position_ += *got;
        ended_ = *got == 0;  // read on until the end is met, as a stream would
    }
    const std::size_t left = block_.size() - at_;
    if (left == 0) return Next::End;
    if (left < kRecord) return Next::Partial;
    record = format::DecodeDatafileRecord(std::span(block_).subspan(at_).first<kRecord>());
    at_ += kRecord;
    return Next::Record;
}

}  // namespace usrdef::store
