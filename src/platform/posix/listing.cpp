// The listing of the shared directory: each entry once, nothing kept, so that a directory of
// many thousand entries costs no memory.
#include "platform/posix/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

#include "platform/posix/directory.h"
#include "text/text.h"

namespace usrdef::platform::posix {

namespace {

// Calls visit(directory, entry) for each entry of the current directory but "." and "..".
template <typename Visit>
void ForEachEntry(Visit&& visit) {
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            visit(directory, *entry);
        }
    }
    closedir(directory);
}

EntryKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::Regular;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISLNK(mode)) return EntryKind::SymbolicLink;
    return EntryKind::Other;
}

// An entry as readdir gives it: its kind as the directory reports it, and where the file
// system does not say (DT_UNKNOWN), as the entry itself says when asked, without following a
// link.
class PosixEntry final : public Entry {
public:
    PosixEntry(DIR* directory, const dirent& entry) : directory_(directory), entry_(entry) {}

    std::string_view name() const override { return entry_.d_name; }

    EntryKind kind() const override {
        if (!kind_) kind_ = lookedUp();
        return *kind_;
    }

private:
    EntryKind lookedUp() const {
        switch (entry_.d_type) {
            case DT_REG: return EntryKind::Regular;
            case DT_DIR: return EntryKind::Directory;
            case DT_LNK: return EntryKind::SymbolicLink;
            case DT_UNKNOWN: {
                struct stat st {};
                if (fstatat(dirfd(directory_), entry_.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    return EntryKind::Unknown;  // gone since the listing
                }
                return KindOfMode(st.st_mode);
            }
            default: return EntryKind::Other;
        }
    }

    DIR* directory_;
    const dirent& entry_;
    mutable std::optional<EntryKind> kind_;
};

}  // namespace

// A name the directory may be asked for: one entry of it, never a path.
bool IsEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool IsRegularEntry(std::string_view name) {
    const std::string path(name);
    struct stat st {};
    return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The file a new file or journal replaces is found here too, since it is part of making one.
std::optional<std::string> FindEntry(std::string_view upperName) {
    std::optional<std::string> found;
    ForEachEntry([&](DIR*, const dirent& entry) {
        const std::string_view name = entry.d_name;
        if (name.size() == upperName.size() && text::UpperCased(name) == upperName && (!found || name < *found)) {
            found = std::string(name);
        }
    });
    return found;
}

void PosixDirectory::entries(const std::function<void(const Entry&)>& visit) {
    ForEachEntry([&visit](DIR* directory, const dirent& entry) { visit(PosixEntry(directory, entry)); });
}

}  // namespace usrdef::platform::posix
