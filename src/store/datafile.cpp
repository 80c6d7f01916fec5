// Writing and reading USRDEF.DAT.
#include "store/datafile.h"

#include <array>
#include <cerrno>

namespace usrdef::store {

std::unique_ptr<DatafileWriter> DatafileWriter::Create(platform::Directory& directory) {
    std::unique_ptr<platform::NewFile> file = directory.create(format::kDatafileName);
    if (!file) return nullptr;
    return std::make_unique<DatafileWriter>(std::move(file));
}

void DatafileWriter::append(const format::DatafileRecord& record) {
    if (failed_) return;
    std::array<std::uint8_t, format::kDatafileRecordSize> raw;
    format::EncodeDatafileRecord(record, raw);
    failed_ = !file_->writeAt(end_, raw);
    if (failed_) error_ = file_->lastError();
    end_ += raw.size();
}

bool DatafileWriter::commit() {
    if (failed_) return false;
    if (file_->commit()) return true;
    error_ = file_->lastError();
    return false;
}

std::unique_ptr<DatafileReader> DatafileReader::Open(platform::Directory& directory, int& error) {
    error = 0;
    std::optional<std::string> stored = directory.findFixed(format::kDatafileName);
    if (!stored) {
        error = ENOENT;
        return nullptr;
    }
    std::unique_ptr<platform::File> file = directory.open(*stored, false);
    if (!file) {
        error = directory.lastError();
        return nullptr;
    }
    return std::make_unique<DatafileReader>(std::move(file));
}

DatafileReader::Next DatafileReader::next(format::DatafileRecord& record) {
    std::array<std::uint8_t, format::kDatafileRecordSize> raw;
    const std::ptrdiff_t got = file_->readAt(position_, raw);
    if (got < 0) return Next::Failed;
    if (got == 0) return Next::End;
    if (static_cast<std::size_t>(got) < raw.size()) return Next::Partial;
    position_ += raw.size();
    record = format::DecodeDatafileRecord(raw);
    return Next::Record;
}

}  // namespace usrdef::store
