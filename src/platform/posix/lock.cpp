// The lock that keeps two runs from changing the shared directory at once: a POSIX record
// lock (fcntl) on the whole of the file USRDEF.LCK, made when missing and never removed.
//
// A record lock rather than flock(): on NFS, Linux carries record locks to the server (the
// lock manager, or NFSv4 itself), so runs on different hosts exclude each other, and it emulates
// flock() with them anyway.  A file rather than the directory: a directory can be opened only
// for reading, a write lock needs a descriptor open for writing, and an NFS client keeps a
// flock() on a directory to itself.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/directory.h"

namespace usrdef::platform::posix {

namespace {

// Only its owner may open it: a read lock needs no more than reading, and anyone who holds a
// lock on it stops every run.
constexpr mode_t kLockFileMode = 0600;

}  // namespace

DirectoryLock PosixDirectory::lockForChanges() {
    if (lockHeld_) {
        return {LockState::Held};
    }
    // Any user may have put an entry of this name here: no link is followed (the run may be
    // the superuser's, and would create or lock the link's target), no FIFO waited on.
    UniqueFd fd(
        ::open(kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kLockFileMode));
    if (!fd) {
        const int error = errno;
        if (error == EROFS) {
            // Nothing on a read-only file system can be changed, by this run or another: there
            // is nothing to guard, and the run reports its own failures as it meets them.
            lockHeld_ = true;
            return {LockState::Held};
        }
        return {LockState::Failed, error == ELOOP ? "it is a symbolic link" : ReasonText(error)};
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        return {LockState::Failed, ReasonText(errno)};
    }
    if (!S_ISREG(st.st_mode)) {
        return {LockState::Failed, "it is not a regular file"};
    }
    // A lock file another user owns is theirs to open and lock whenever they like.  One with a
    // second name may be someone's link to a file that is no lock file at all, whose mode must
    // not be changed.
    if ((st.st_uid != geteuid() && st.st_uid != 0) || st.st_nlink != 1) {
        return {LockState::OthersCanChange};
    }
    // Made or left by an earlier run with other permissions, or under a umask that took the
    // owner's own: set on the open file, never by its name, which may lead elsewhere by now.
    if ((st.st_mode & 07777) != kLockFileMode && fchmod(fd.get(), kLockFileMode) != 0) {
        return {LockState::Failed, ReasonText(errno)};
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // from the start, l_len 0: the whole file, however long
    while (fcntl(fd.get(), F_SETLK, &whole) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EACCES || error == EAGAIN) {
            return {LockState::Busy};
        }
        return {LockState::Failed, ReasonText(error)};  // ENOLCK: an NFS server without locking
    }
    // A record lock belongs to the process and goes with the first close of any descriptor of
    // the file: this is the only one the run opens, kept until it ends.
    lock_ = std::move(fd);
    lockHeld_ = true;
    return {LockState::Held};
}

}  // namespace usrdef::platform::posix
