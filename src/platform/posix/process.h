// Starting programs: the trust rule for a program file found along PATH, the search of a
// command along PATH, and spawning and waiting without a shell.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace usrdef::platform::posix {

// True when someone other than the file's owner could have changed or replaced the file
// found as path (st is its status): it is writable by group or others, it belongs to neither
// this user nor root, or its directory is writable by group or others without the sticky bit.
// Every user can write to the shared directory; none of them may plant a program that the
// administrator then runs.
bool OthersCanChange(const std::string& path, const struct stat& st);

// Whether this user may execute the file at path.
bool MayExecute(const std::string& path);

// The directory part of path as found: "." for a bare name.
std::string DirectoryOf(const std::string& path);

// Whether path names a command to run: an executable regular file (a link to one is
// followed) that others cannot change (a link is judged by its own directory and its target).
enum class CommandCheck { Usable, Unusable, Refused };
CommandCheck CheckCommand(const std::string& path);

// The command a printer setting names, or DOSBox.  A name holding "/" is used as given; any
// other is looked for in the absolute directories of PATH only (relative and empty entries
// are skipped, and with notFromCurrentDirectory also an entry that is the current directory,
// by device and inode), the first file that CheckCommand finds usable.
struct CommandSearch {
    std::string path;                  // the file to run, empty when none
    std::string reason;                // why none was found
    std::vector<std::string> refused;  // files passed over because others can change them
};
CommandSearch FindCommand(const std::string& name, bool notFromCurrentDirectory = false);

struct ChildSetup {
    int standardInput = -1;        // a descriptor to read instead of our standard input
    bool outputToError = false;    // its standard output is our standard error
    bool ownProcessGroup = false;  // out of reach of the terminal's ^C
};

// Starts path with args (args[0] included) and the current environment, without a shell.
// The child gets only standard input, output and error, the default actions of SIGINT,
// SIGQUIT and SIGPIPE and no blocked signals.  0 and the child's id, or an error number.
int StartChild(const std::string& path, const std::vector<std::string>& args, const ChildSetup& setup, pid_t& child);

// A directory or file that a confined child sees at target, through a bind mount in which
// links are not followed.  The mount must show the file with device dev and inode ino: the
// one that was checked, whatever its name leads to by the time of the mount.
struct PrivateMount {
    std::string source;  // "." is the current directory
    std::string target;  // an empty directory, or an empty file for a file
    dev_t dev = 0;
    ino_t ino = 0;
};

// Starts path like StartChild, in a mount namespace of its own (with a user namespace that
// maps only this user when this user may not make one otherwise) where nothing mounted
// propagates back, with each of mounts made; the mounts are gone when its last process
// ends.  0, or an error number; confinementFailed tells an error in making the namespace or
// its mounts (the program was not started) from one in starting the program.
int StartConfinedChild(const std::string& path, const std::vector<std::string>& args, const ChildSetup& setup,
                       const std::vector<PrivateMount>& mounts, pid_t& child, bool& confinementFailed);

// Waits for the child, going on after signals; its wait status, or -1.
int WaitForChild(pid_t child);

// Waits for a child that leads its own process group (ownProcessGroup), as WaitForChild does,
// until an interrupting signal arrives, before the wait or during it: the run is then ending,
// so the group is sent SIGTERM, and SIGKILL when it is still there a few seconds later, and
// the child is waited for.  Its wait status, or -1.
int WaitForChildGroup(pid_t child);

// "exited with status 3" or "killed by signal 9", or empty for a clean exit.
std::string FailureOf(int waitStatus);

}  // namespace usrdef::platform::posix
