// The listing of the shared directory: each entry once, nothing kept, so that a directory of
// many thousand entries costs no memory.
#include "platform/posix/listing.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include "platform/posix/directory.h"
#include "platform/setup_files.h"
#include "text/text.h"

namespace usrdef::platform::posix {

namespace {

// Calls visit(name, type) for each entry of the current directory but "." and "..", with its
// kind as the directory reports it (DT_UNKNOWN where the file system does not say).  Nothing
// is kept: a large directory costs no memory.
template <typename Visit>
void forEachEntry(Visit&& visit) {
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            visit(name, entry->d_type);
        }
    }
    closedir(directory);
}

bool endsInSet(std::string_view name) {
    return name.size() > 4 && text::UpperCased(name.substr(name.size() - 4)) == ".SET";
}

}  // namespace

// A name the directory may be asked for: one entry of it, never a path.
bool isEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool isRegularEntry(std::string_view name) {
    const std::string path(name);
    struct stat st {};
    return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The stored name of the entry whose name upper-cases to upperName: the first in byte order.
std::optional<std::string> findEntry(std::string_view upperName) {
    std::optional<std::string> found;
    forEachEntry([&](std::string_view name, unsigned char) {
        if (name.size() == upperName.size() && text::UpperCased(name) == upperName && (!found || name < *found)) {
            found = std::string(name);
        }
    });
    return found;
}

std::unique_ptr<SetupFileList> PosixDirectory::setupFiles() {
    return std::make_unique<SortedSetupFiles>([](const std::function<void(std::string_view)>& visit) {
        forEachEntry([&visit](std::string_view name, unsigned char type) {
            // The name is looked at first: a stat only where the file system does not say.
            if (isSetupFileName(name) && (type == DT_REG || (type == DT_UNKNOWN && isRegularEntry(name)))) {
                visit(name);
            }
        });
    });
}

// Walks the directory once on its own and keeps only the few entries it names, so that it
// holds no listing of the whole directory.
std::vector<PassedOverEntry> PosixDirectory::passedOver() {
    std::vector<PassedOverEntry> passed;
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return passed;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.' || !endsInSet(name)) {
            continue;
        }
        const char* why = nullptr;
        bool isDirectory = false;
        if (!isPlainDosName(name)) {
            why = kNotPlainName;
        } else if (entry->d_type == DT_LNK) {
            why = kSymbolicLink;
        } else if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(dirfd(directory), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // gone since the listing
            }
            why = S_ISLNK(st.st_mode) ? kSymbolicLink : S_ISREG(st.st_mode) ? nullptr : kNotRegularFile;
            isDirectory = S_ISDIR(st.st_mode);
        } else if (entry->d_type != DT_REG) {
            why = kNotRegularFile;
            isDirectory = entry->d_type == DT_DIR;
        }
        if (why != nullptr) {
            passed.push_back({std::string(name), why, isDirectory});
        }
    }
    closedir(directory);
    std::sort(passed.begin(), passed.end(), [](const PassedOverEntry& a, const PassedOverEntry& b) {
        const std::string upperA = text::UpperCased(a.stored);
        const std::string upperB = text::UpperCased(b.stored);
        return upperA != upperB ? upperA < upperB : a.stored < b.stored;
    });
    return passed;
}

std::optional<std::string> PosixDirectory::findFixed(std::string_view upperName) { return findEntry(upperName); }

}  // namespace usrdef::platform::posix
