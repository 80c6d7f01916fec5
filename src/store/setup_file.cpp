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
// taken.  No allocation failure escapes: it fails with 0, no call of the system having failed.
platform::Status ReadImage(platform::File& file, std::uint64_t size, std::vector<std::uint8_t>& out) {
    try {
        out.resize(static_cast<std::size_t>(size));
        const platform::Result<std::size_t> got = file.readAt(0, out);
        if (!got) return platform::Failure{got.error()};
        out.resize(*got);
        return {};
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
        return platform::Failure{};
    }
}

}  // namespace

platform::Result<std::vector<std::uint8_t>> ReadWhole(platform::File& file, std::uint64_t most) {
    const platform::Result<std::uint64_t> size = file.size();
    if (!size) return platform::Failure{size.error()};
    if (*size > most) return platform::Failure{EFBIG};
    std::vector<std::uint8_t> out;
    if (const platform::Status read = ReadImage(file, *size, out); !read) return platform::Failure{read.error()};
    return out;
}

bool ChangedSinceRead(SetupFile& setup) {
    if (!setup.readStamp) return false;
    const platform::Result<platform::FileStamp> now = setup.file->stamp();
    return !now || *now != *setup.readStamp;
}

bool ReadAgain(SetupFile& setup) {
    setup.readStamp.reset();
    const platform::Result<platform::FileStamp> stamp = setup.file->stamp();
    if (!stamp) return false;
    setup.readStamp = *stamp;
    const platform::Result<std::uint64_t> size = setup.file->size();
    if (!size || *size > kMaxSetupFileSize || !ReadImage(*setup.file, *size, setup.image)) return false;
    return format::HasSetupFileHeader(setup.image);
}

Opened OpenSetupFile(platform::Directory& directory, const platform::SetupFileName& name, Access access,
                     const OpenOptions& options) {
    Opened opened;
    if (!name.stored.empty()) {
        platform::Result<std::unique_ptr<platform::File>> file = directory.open(name.stored, access == Access::Update);
        if (file)
            opened.setup.file = std::move(*file);
        else
            opened.error = file.error();
    }
    std::unique_ptr<platform::File>& file = opened.setup.file;
    if (!file) return opened;

    // error: for CannotRead, the reason of the call that failed.
    auto fail = [&opened](OpenResult result, int error = 0) {
        opened.result = result;
        if (result == OpenResult::CannotRead) opened.error = error;
        (void)opened.setup.file->close();  // nothing was written to it that a failed close could lose
        opened.setup.file.reset();
        opened.setup.image.clear();
        return std::move(opened);
    };
    if (options.stamp) {
        if (const platform::Result<platform::FileStamp> stamp = file->stamp()) opened.setup.readStamp = *stamp;
        if (!opened.setup.readStamp && options.deferred) {
            // Without a stamp a change could not be seen: the file is read at its turn instead.
            *options.deferred = true;
            return fail(OpenResult::CannotOpen);
        }
    }
    const platform::Result<std::uint64_t> size = file->size();
    if (!size) return fail(OpenResult::CannotRead, size.error());
    if (*size > options.largestImage && *size <= kMaxSetupFileSize) {
        if (options.deferred) *options.deferred = true;
        return fail(OpenResult::CannotOpen);
    }
    if (*size > kMaxSetupFileSize) {
        // Only the header is read: a file that is no setup file is named as such.
        std::array<std::uint8_t, format::kFileHeaderSize> header{};
        const platform::Result<std::size_t> got = file->readAt(0, header);
        if (!got) return fail(OpenResult::CannotRead, got.error());
        const auto read = std::span<const std::uint8_t>(header).first(*got);
        return fail(format::HasSetupFileHeader(read) ? OpenResult::TooLarge : OpenResult::NotSetupFile);
    }
    // A file this small is read in one piece, and its header checked in the image.  (No memory
    // for the image is no call of the system that failed: its reason is 0.)
    if (options.room) opened.setup.image = std::move(*options.room);
    if (const platform::Status read = ReadImage(*file, *size, opened.setup.image); !read)
        return fail(OpenResult::CannotRead, read.error());
    if (!format::HasSetupFileHeader(opened.setup.image)) return fail(OpenResult::NotSetupFile);
    opened.result = OpenResult::Opened;
    return opened;
}

std::optional<EditFailure> ApplyEdits(platform::File& file, std::span<const format::Edit> edits) {
    if (edits.empty()) return std::nullopt;
    // The size is taken once: the edits' own writes are all that change it from here.
    platform::Result<std::uint64_t> size = file.size();
    std::vector<std::uint8_t> readBack;
    for (const format::Edit& edit : edits) {
        if (!size) return EditFailure{edit.onPositionFailure, size.error()};
        const std::uint64_t length = edit.bytes.size();
        switch (edit.kind) {
            case format::Edit::Kind::Write:
                if (!format::Fits(edit.position, length, *size)) return EditFailure{edit.onPositionFailure};
                if (const platform::Status written = file.writeAt(edit.position, edit.bytes); !written)
                    return EditFailure{edit.onFailure, written.error()};
                break;
            case format::Edit::Kind::Append:
                if (edit.position != *size) return EditFailure{edit.onPositionFailure};
                if (const platform::Status written = file.writeAt(edit.position, edit.bytes); !written)
                    return EditFailure{edit.onFailure, written.error()};
                *size += length;
                break;
            case format::Edit::Kind::Check: {
                if (!format::Fits(edit.position, length, *size)) return EditFailure{edit.onPositionFailure};
                readBack.resize(edit.bytes.size());
                const platform::Result<std::size_t> got = file.readAt(edit.position, readBack);
                if (!got) return EditFailure{edit.onFailure, got.error()};
                // A read that finds the end of the file finds it cut short since.
                if (*got < readBack.size()) return EditFailure{edit.onPositionFailure};
                if (readBack != edit.bytes) return EditFailure{edit.onFailure};
                break;
            }
        }
    }
    return std::nullopt;
}

}  // namespace usrdef::store
