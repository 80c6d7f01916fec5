// Opening setup files and applying edits to them.
#include "store/setup_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

#include "format/records.h"

namespace usrdef::store {

namespace {

// Reads [0, size) of the file into out; fewer bytes when the file shrank since its size was
// taken.  No allocation failure escapes.
bool ReadImage(platform::File& file, std::uint64_t size, std::vector<std::uint8_t>& out) {
    try {
        out.resize(static_cast<std::size_t>(size));
        const std::ptrdiff_t got = file.readAt(0, out);
        if (got < 0) return false;
        out.resize(static_cast<std::size_t>(got));
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
}

}  // namespace

const char* PutBack(platform::File& file, std::span<const format::Edit> edits, std::uint64_t size) {
    constexpr const char* kFailure = "Error writing %s; it was not put back whole.";
    if (ApplyEdits(file, edits)) return kFailure;
    const std::optional<std::uint64_t> now = file.size();
    if (!now || (size < *now && !file.truncate(size))) return kFailure;
    if (!file.sync() || !file.close()) return kFailure;
    return nullptr;
}

bool ReadWhole(platform::File& file, std::uint64_t most, std::vector<std::uint8_t>& out, int& error) {
    error = 0;
    const std::optional<std::uint64_t> size = file.size();
    if (size && *size > most) {
        error = EFBIG;
        return false;
    }
    if (size && ReadImage(file, *size, out)) return true;
    error = file.lastError();
    return false;
}

std::optional<std::vector<std::uint8_t>> ReadWholeSetupFile(platform::File& file) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!ReadWhole(file, kMaxSetupFileSize, bytes, error)) return std::nullopt;
    return bytes;
}

bool ChangedSinceRead(SetupFile& setup) {
    if (!setup.readStamp) return false;
    const std::optional<platform::FileStamp> now = setup.file->stamp();
    return !now || *now != *setup.readStamp;
}

bool ReadAgain(SetupFile& setup) {
    setup.readStamp = setup.file->stamp();
    if (!setup.readStamp) return false;
    const std::optional<std::uint64_t> size = setup.file->size();
    if (!size || *size > kMaxSetupFileSize || !ReadImage(*setup.file, *size, setup.image)) return false;
    return format::HasSetupFileHeader(setup.image);
}

Opened OpenSetupFile(platform::Directory& directory, const platform::SetupFileName& name, Access access,
                     const OpenOptions& options) {
    Opened opened;
    if (!name.stored.empty()) {
        opened.setup.file = directory.open(name.stored, access == Access::Update);
        if (!opened.setup.file) opened.error = directory.lastError();
    }
    std::unique_ptr<platform::File>& file = opened.setup.file;
    if (!file) return opened;

    auto fail = [&opened](OpenResult result) {
        opened.result = result;
        if (result == OpenResult::CannotRead) opened.error = opened.setup.file->lastError();
        opened.setup.file->close();
        opened.setup.file.reset();
        opened.setup.image.clear();
        return std::move(opened);
    };
    if (options.stamp) {
        opened.setup.readStamp = file->stamp();
        if (!opened.setup.readStamp && options.deferred) {
            // Without a stamp a change could not be seen: the file is read at its turn instead.
            *options.deferred = true;
            return fail(OpenResult::CannotOpen);
        }
    }
    const std::optional<std::uint64_t> size = file->size();
    if (!size) return fail(OpenResult::CannotRead);
    if (*size > options.largestImage && *size <= kMaxSetupFileSize) {
        if (options.deferred) *options.deferred = true;
        return fail(OpenResult::CannotOpen);
    }
    if (*size > kMaxSetupFileSize) {
        // Only the header is read: a file that is no setup file is named as such.
        std::array<std::uint8_t, format::kFileHeaderSize> header{};
        const std::ptrdiff_t got = file->readAt(0, header);
        if (got < 0) return fail(OpenResult::CannotRead);
        const auto read = std::span<const std::uint8_t>(header).first(static_cast<std::size_t>(got));
        return fail(format::HasSetupFileHeader(read) ? OpenResult::TooLarge : OpenResult::NotSetupFile);
    }
    // A file this small is read in one piece, and its header checked in the image.  (No memory
    // for the image leaves the file's last call as it was: its reason is 0.)
    if (options.room) opened.setup.image = std::move(*options.room);
    if (!ReadImage(*file, *size, opened.setup.image)) return fail(OpenResult::CannotRead);
    if (!format::HasSetupFileHeader(opened.setup.image)) return fail(OpenResult::NotSetupFile);
    opened.result = OpenResult::Opened;
    return opened;
}

const char* ApplyEdits(platform::File& file, std::span<const format::Edit> edits) {
    if (edits.empty()) return nullptr;
    // The size is taken once: the edits' own writes are all that change it from here.
    std::optional<std::uint64_t> size = file.size();
    std::vector<std::uint8_t> readBack;
    for (const format::Edit& edit : edits) {
        if (!size) return edit.onPositionFailure;
        const std::uint64_t length = edit.bytes.size();
        switch (edit.kind) {
            case format::Edit::Kind::Write:
                if (!format::Fits(edit.position, length, *size)) return edit.onPositionFailure;
                if (!file.writeAt(edit.position, edit.bytes)) return edit.onFailure;
                break;
            case format::Edit::Kind::Append:
                if (edit.position != *size) return edit.onPositionFailure;
                if (!file.writeAt(edit.position, edit.bytes)) return edit.onFailure;
                *size += length;
                break;
            case format::Edit::Kind::Check: {
                if (!format::Fits(edit.position, length, *size)) return edit.onPositionFailure;
                readBack.resize(edit.bytes.size());
                const std::ptrdiff_t got = file.readAt(edit.position, readBack);
                // A read that finds the end of the file finds it cut short since.
                if (got >= 0 && static_cast<std::size_t>(got) < readBack.size()) return edit.onPositionFailure;
                if (got < 0 || readBack != edit.bytes) return edit.onFailure;
                break;
            }
        }
    }
    return nullptr;
}

}  // namespace usrdef::store
