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
    if (!written_) return;
    std::array<std::uint8_t, format::kDatafileRecordSize> raw;
    format::EncodeDatafileRecord(record, raw);
    written_ = file_->writeAt(end_, raw);
    end_ += raw.size();
}

platform::Status DatafileWriter::commit() {
    if (!written_) return written_;
    return file_->commit();
}

DatafileReader::Opening DatafileReader::Open(platform::Directory& directory) {
    Opening opening;
    std::optional<std::string> stored = FindFixed(directory, format::kDatafileName);
    if (!stored) {
        opening.reader = platform::Failure{ENOENT};
        return opening;
    }
    platform::Result<std::unique_ptr<platform::File>> file = directory.open(*stored, false);
    if (!file) {
        opening.reader = platform::Failure{file.error()};
        return opening;
    }
    // Asked of the descriptor the records are read through, before a byte of them is read.
    const platform::Result<platform::FileIdentity> identity = (*file)->identity();
    if (!identity || identity->othersCanChange) {
        opening.othersCanChange = true;
        (void)(*file)->close();  // opened only to be read: a failed close loses nothing
        return opening;
    }
    opening.reader = std::make_unique<DatafileReader>(std::move(*file));
    return opening;
}

platform::Result<DatafileReader::Next> DatafileReader::next(format::DatafileRecord& record) {
    constexpr std::size_t kRecord = format::kDatafileRecordSize;
    if (block_.size() - at_ < kRecord && !ended_) {
        // The part of a record left over goes first, then the next block behind it.
        block_.erase(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ = 0;
        const std::size_t kept = block_.size();
        block_.resize(kept + kBlockRecords * kRecord);
        const platform::Result<std::size_t> got = file_->readAt(position_, std::span(block_).subspan(kept));
        if (!got) {
            block_.resize(kept);
            return platform::Failure{got.error()};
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
