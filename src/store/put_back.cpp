// Putting setup files back as a back-out decided, each only while it holds what was read.
#include "store/put_back.h"

#include <memory>

#include "format/edit.h"
#include "format/undo.h"
#include "store/listing.h"
#include "store/setup_file.h"

namespace usrdef::store {

namespace {

constexpr const char* kPutBackFailure = "Error writing %s; it was not put back whole.";

// Makes the edits in order, then cuts the file to size when it is longer, then syncs and
// closes it.  None when all of it was done, else the failure of the step that failed.
std::optional<EditFailure> PutBack(platform::File& file, std::span<const format::Edit> edits, std::uint64_t size) {
    if (const std::optional<EditFailure> failed = ApplyEdits(file, edits))
        return EditFailure{kPutBackFailure, failed->error};
    const platform::Result<std::uint64_t> now = file.size();
    if (!now) return EditFailure{kPutBackFailure, now.error()};
    if (size < *now) {
        if (const platform::Status cut = file.truncate(size); !cut) return EditFailure{kPutBackFailure, cut.error()};
    }
    if (const platform::Status synced = file.sync(); !synced) return EditFailure{kPutBackFailure, synced.error()};
    if (const platform::Status closed = file.close(); !closed) return EditFailure{kPutBackFailure, closed.error()};
    return std::nullopt;
}

}  // namespace

PutBackFiles::PutBackFiles(platform::Directory& directory, const std::set<std::string>& names) : directory_(directory) {
    if (names.empty()) return;
    const std::unique_ptr<SetupFileList> listing = SetupFiles(directory);
    while (std::optional<platform::SetupFileName> name = listing->next())
        if (names.contains(name->upper)) stored_.emplace(std::move(name->upper), std::move(name->stored));
}

std::optional<PutBackFiles::Read> PutBackFiles::open(const std::string& upper) {
    auto found = stored_.find(upper);
    if (found == stored_.end()) return std::nullopt;
    platform::Result<std::unique_ptr<platform::File>> file = directory_.open(found->second, true);
    if (!file) return std::nullopt;
    // Larger than a setup file can be, it was left so by no run, and is not read at all.
    platform::Result<std::vector<std::uint8_t>> bytes = ReadWhole(**file, kMaxSetupFileSize);
    if (!bytes) return std::nullopt;
    return Read{std::move(*file), std::move(*bytes)};
}

std::optional<std::vector<std::uint8_t>> PutBackFiles::read(const std::string& upper) {
    std::optional<Read> read = open(upper);
    if (!read) return std::nullopt;
    (void)read->file->close();  // only read: a failed close loses nothing
    seen_[upper] = {read->bytes.size(), format::Crc32(read->bytes)};
    return std::move(read->bytes);
}

PutBackFiles::Ended PutBackFiles::putBack(const std::string& upper, std::span<const format::PlannedWrite> writes,
                                          std::uint64_t size) {
    std::optional<Read> now = open(upper);
    const auto was = seen_.find(upper);
    if (!now || was == seen_.end() || now->bytes.size() != was->second.size ||
        format::Crc32(now->bytes) != was->second.checksum)
        return {End::Changed};
    std::vector<format::Edit> edits;
    for (const format::PlannedWrite& write : writes)
        edits.push_back({format::Edit::Kind::Write,
                         write.position,
                         {write.bytes.begin(), write.bytes.end()},
                         kPutBackFailure,
                         kPutBackFailure});
    if (const std::optional<EditFailure> failed = PutBack(*now->file, edits, size))
        return {End::Failed, failed->format, failed->error};
    return {End::PutBack};
}

}  // namespace usrdef::store
