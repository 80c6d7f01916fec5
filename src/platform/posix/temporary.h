// The temporary file a new datafile is written to before it replaces its target.  Where the
// file system allows, it has no name at all until it is whole (O_TMPFILE), so that a run that
// is killed leaves nothing behind; elsewhere (NFS) its name tells the host and the process
// that made it, so that a later run can tell a leftover from a file still being written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/posix/fd.h"

namespace usrdef::platform::posix {

struct Temporary {
    UniqueFd fd;
    // The temporary name: the file's name, or the one an unnamed file is given when whole.
    // "." + target + "." + host + "." + process id + "." + six random letters; the leading dot
    // keeps it out of every search of the directory.
    std::string name;
    bool unnamed = false;  // made with O_TMPFILE: no entry until it is linked in
};

// Creates a temporary file for target in the current directory.  mode: the permissions to give
// it exactly (those of the file it replaces), or none for the usual ones, 0666 less the umask.
// withoutName: try O_TMPFILE first (false only for tests of the named form).  None when no
// temporary file could be made; errno then says why.
std::optional<Temporary> CreateTemporary(const std::string& target, std::optional<mode_t> mode,
                                         bool withoutName = true);

// A fresh name of the temporary kind for target ("." + target + "." + host + "." + process id +
// "." + six random letters), for a second name an existing file is given for a moment: a run
// killed while the file has it leaves a name that RemoveStaleTemporaries knows.
std::string TemporaryNameFor(const std::string& target);

// Links the unnamed file open as fd in under name.  Called after its data reached the disk and
// before the descriptor is closed.
bool LinkUnnamed(int fd, const std::string& name);

// Renames the temporary file over target and makes the rename durable (the directory is
// synced).  False when either failed; after a failed sync the new file is in place already.
bool PutInPlace(const std::string& temporaryName, const std::string& target);

// Removes the temporary files that runs of this host left for the file upperTarget names (in
// any letter case) and whose process no longer exists.  Those of other hosts, and of running
// processes, are left alone.
void RemoveStaleTemporaries(std::string_view upperTarget);

}  // namespace usrdef::platform::posix
