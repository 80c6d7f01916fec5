// NWPSETUP is looked for in the current directory, then along PATH (an empty entry is the
// current directory), as NWPSETUP, NWPSETUP.COM and NWPSETUP.EXE in each directory.  It is
// run like system() runs a program: the parent ignores SIGINT and SIGQUIT while it waits.  A
// DOS program is run through DOSBox, with a configuration of our own in a private directory,
// in a mount namespace of its own where the directories it sees follow no links.
#include "platform/posix/programs.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <set>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/fd.h"
#include "platform/posix/process.h"

namespace usrdef::platform::posix {

namespace {

constexpr const char* kNames[] = {"NWPSETUP", "NWPSETUP.COM", "NWPSETUP.EXE"};

// The DOS name under which a DOS program without an extension is run: DOS runs only names
// with one, and its loader tells an .EXE by its "MZ" whatever the name says.
constexpr const char* kBareDosName = "NWPSETUP.EXE";

// DOSBox's drives in its private directory.
constexpr const char* kDriveC = "c";
constexpr const char* kDriveD = "d";

// A variable set to the empty string counts as unset.
const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The directories searched, in order, each once.
std::vector<std::string> SearchDirectories() {
    std::vector<std::string> directories{"."};
    const char* pathVariable = std::getenv("PATH");
    if (pathVariable != nullptr) {
        std::string_view entries = pathVariable;
        while (true) {
            const std::size_t colon = entries.find(':');
            const std::string_view entry = entries.substr(0, colon);
            directories.emplace_back(entry.empty() ? "." : entry);
            if (colon == std::string_view::npos) {
                break;
            }
            entries.remove_prefix(colon + 1);
        }
    }
    std::vector<std::string> once;
    std::set<std::string> seen;
    for (std::string& directory : directories) {
        if (seen.insert(directory).second) {
            once.push_back(std::move(directory));
        }
    }
    return once;
}

bool HasDosExtension(std::string_view name) { return name.ends_with(".COM") || name.ends_with(".EXE"); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The entry of directory, other than name itself, whose name differs from name only in
// letter case (the first in byte order when there are several), or empty.  DOS names ignore
// letter case: DOSBox, asked for the program by name, could open such an entry instead.
std::string CaseTwin(const std::string& directory, std::string_view name) {
    std::string twin;
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return twin;
    }
    while (const struct dirent* entry = readdir(listing)) {
        const std::string_view other = entry->d_name;
        if (other.size() != name.size() || other == name) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = Upper(other[i]) == Upper(name[i]);
        }
        if (same && (twin.empty() || other < twin)) {
            twin = other;
        }
    }
    closedir(listing);
    return twin;
}

// Whether the regular file at path starts with the "MZ" of a DOS executable.
bool StartsWithMz(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    char head[2];
    ssize_t got;
    do {
        got = pread(fd.get(), head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    return got == 2 && head[0] == 'M' && head[1] == 'Z';
}

bool MayRead(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0; }

// The DOSBox for a DOS program: a display first (its screen is a window), then
// USRDEF_DOSBOX when set, else `dosbox` along PATH.
DosBoxChoice ChooseDosBox() {
    DosBoxChoice choice;
    if (Setting("DISPLAY") == nullptr && Setting("WAYLAND_DISPLAY") == nullptr &&
        Setting("SDL_VIDEODRIVER") == nullptr) {
        choice.status = DosBoxChoice::Status::NoDisplay;
        return choice;
    }
    if (const char* named = Setting("USRDEF_DOSBOX")) {
        choice.setting = named;
        if (named[0] != '/') {
            choice.status = DosBoxChoice::Status::NotAbsolute;
            return choice;
        }
        switch (CheckCommand(choice.setting)) {
            case CommandCheck::Usable:
                choice.status = DosBoxChoice::Status::Found;
                choice.path = choice.setting;
                break;
            case CommandCheck::Refused: choice.refused.push_back(choice.setting); break;
            case CommandCheck::Unusable: break;
        }
        return choice;
    }
    // Never the shared directory's own `dosbox`, whatever name PATH gives the directory.
    CommandSearch found = FindCommand("dosbox", true);
    choice.refused = std::move(found.refused);
    if (!found.path.empty()) {
        choice.status = DosBoxChoice::Status::Found;
        choice.path = std::move(found.path);
    }
    return choice;
}

// Ignores SIGINT and SIGQUIT for its lifetime.
class IgnoredInterrupts {
public:
    IgnoredInterrupts() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &interrupt_);
        sigaction(SIGQUIT, &ignore, &quit_);
    }
    ~IgnoredInterrupts() {
        sigaction(SIGINT, &interrupt_, nullptr);
        sigaction(SIGQUIT, &quit_, nullptr);
    }
    IgnoredInterrupts(const IgnoredInterrupts&) = delete;
    IgnoredInterrupts& operator=(const IgnoredInterrupts&) = delete;

private:
    struct sigaction interrupt_ {};
    struct sigaction quit_ {};
};

ProgramEnd NotStarted(std::string reason) {
    ProgramEnd end;
    end.reason = std::move(reason);
    return end;
}

// Starts a program with the terminal handed over and SIGINT and SIGQUIT left to it, and
// waits for it; with mounts, confined to a mount namespace of its own holding them.
ProgramEnd RunChild(PosixConsole& console, const std::string& path, const std::vector<std::string>& args,
                    const ChildSetup& setup, const std::string& reasonPrefix,
                    const std::vector<PrivateMount>* mounts = nullptr) {
    console.releaseTerminal();
    ProgramEnd end;
    {
        const IgnoredInterrupts ignored;
        pid_t child = -1;
        bool notConfined = false;
        const int error = mounts != nullptr ? StartConfinedChild(path, args, setup, *mounts, child, notConfined)
                                            : StartChild(path, args, setup, child);
        if (notConfined) {
            end.kind = ProgramEnd::Kind::NotConfined;
            end.reason = ReasonText(error);
        } else if (error != 0) {
            end = NotStarted(reasonPrefix + ReasonText(error));
        } else {
            const int status = WaitForChild(child);
            if (status < 0) {
                end = NotStarted(reasonPrefix + ReasonText(errno));
            } else if (WIFEXITED(status)) {
                end.kind = ProgramEnd::Kind::Exited;
                end.number = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                end.kind = ProgramEnd::Kind::Signalled;
                end.number = WTERMSIG(status);
            }
        }
    }
    console.reclaimTerminal();
    return end;
}

// The characters a path may hold to be given to DOSBox's MOUNT inside quotes: nothing that
// its shell or batch reader would act on (quotes, "%", line ends, redirections).
bool Mountable(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > 200) {
        return false;
    }
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '_' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd && WriteAll(fd.get(), text.data(), text.size()) && fd.reset();
}

// Removes one entry of a walk that visits a directory after its contents; goes on after a
// failure, so that whatever can be removed is.
int RemoveEntry(const char* path, const struct stat*, int kind, struct FTW*) {
    if (kind == FTW_DP) {
        rmdir(path);
    } else {
        unlink(path);
    }
    return 0;
}

// A directory of our own (mode 0700) for DOSBox's configuration and its drives: the empty
// directories "c" and "d" on which DOSBox's own mount namespace shows the directories it may
// see, so that the name of the shared directory, whatever it holds, never appears in a DOSBox
// command.  Removed with everything in it, links not followed; but only when the drives are
// empty directories again here, so that a mount that reached this namespace against every
// expectation is never walked into.
class PrivateDirectory {
public:
    PrivateDirectory() {
        const char* tmp = Setting("TMPDIR");
        std::string base = tmp != nullptr && Mountable(tmp) ? tmp : "/tmp";
        if (base.size() > 1 && base.back() == '/') {
            base.pop_back();
        }
        std::string pattern = base + "/usrdef-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error_ = "cannot make a directory for DOSBox in " + base + ": " + ReasonText(errno);
            return;
        }
        path_ = std::move(pattern);
    }
    ~PrivateDirectory() {
        if (path_.empty()) {
            return;
        }
        if (!placeholder_.empty()) {
            unlink(placeholder_.c_str());
        }
        for (const char* drive : {kDriveC, kDriveD}) {
            if (rmdir((path_ + "/" + drive).c_str()) != 0 && errno != ENOENT) {
                return;
            }
        }
        nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    // Makes the empty file, in a drive directory of its own, on which a program is mounted.
    bool makePlaceholder(const std::string& path) {
        placeholder_ = path;
        return WriteFile(path, "");
    }

private:
    std::string path_;
    std::string placeholder_;
    std::string error_;
};

bool SameFile(const std::string& one, const std::string& other) {
    struct stat a {};
    struct stat b {};
    return stat(one.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What DOSBox is to see at target: source as it is now, a link not followed.
bool PreparePrivateMount(const std::string& source, const std::string& target, PrivateMount& mount) {
    struct stat st {};
    if (lstat(source.c_str(), &st) != 0) {
        return false;
    }
    mount = PrivateMount{source, target, st.st_dev, st.st_ino};
    return true;
}

ProgramEnd RunThroughDosBox(PosixConsole& console, const NwpSetupCandidate& candidate) {
    if (candidate.dosbox.status != DosBoxChoice::Status::Found) {
        return NotStarted("no DOSBox to run it");
    }
    PrivateDirectory privateDir;
    if (privateDir.path().empty()) {
        return NotStarted(privateDir.error());
    }
    const std::string& dir = privateDir.path();
    const std::string driveC = dir + "/" + kDriveC;
    const std::string driveD = dir + "/" + kDriveD;
    std::vector<PrivateMount> mounts(1);
    if (mkdir(driveC.c_str(), 0700) != 0) {
        return NotStarted(driveC + ": " + ReasonText(errno));
    }
    if (!PreparePrivateMount(".", driveC, mounts[0])) {
        return NotStarted(ReasonText(errno));
    }

    // A program with a DOS name runs from its own directory: C: when that is the current
    // one, else D:.  One without an extension is run under a DOS name from a directory that
    // holds nothing else: the program itself is mounted on an empty file of that name.
    const std::string name = candidate.path.substr(candidate.path.rfind('/') + 1);
    bool useDriveD = true;
    std::string dosName = name;
    if (!HasDosExtension(name)) {
        dosName = kBareDosName;
        const std::string alone = driveD + "/" + dosName;
        if (mkdir(driveD.c_str(), 0700) != 0 || !privateDir.makePlaceholder(alone)) {
            return NotStarted(driveD + ": " + ReasonText(errno));
        }
        mounts.emplace_back();
        if (!PreparePrivateMount(candidate.path, alone, mounts.back())) {
            return NotStarted(ReasonText(errno));
        }
    } else if (SameFile(DirectoryOf(candidate.path), ".")) {
        useDriveD = false;
    } else {
        if (mkdir(driveD.c_str(), 0700) != 0) {
            return NotStarted(driveD + ": " + ReasonText(errno));
        }
        mounts.emplace_back();
        if (!PreparePrivateMount(DirectoryOf(candidate.path), driveD, mounts.back())) {
            return NotStarted(ReasonText(errno));
        }
    }
    const std::string config = dir + "/dosbox.conf";
    if (!WriteFile(config, DosBoxConfig(dir, useDriveD, dosName))) {
        return NotStarted(config + ": " + ReasonText(errno));
    }

    // DOSBox's own chatter goes to standard error, clear of the console window.  With -conf
    // it reads no dosbox.conf of the current directory and none of the user's.  It sees the
    // directories only through mounts of its own in which no link is followed: a user's link
    // in the shared directory leads it nowhere.
    ChildSetup setup;
    setup.outputToError = true;
    const std::string& dosbox = candidate.dosbox.path;
    return RunChild(console, dosbox, {dosbox, "-conf", config}, setup, dosbox + ": ", &mounts);
}

}  // namespace

std::string DosBoxConfig(const std::string& privateDir, bool driveD, const std::string& program) {
    std::string text = "# Written by usrdef to run " + program +
                       "; removed when DOSBox has ended.\n"
                       "[sdl]\n"
                       "fullscreen=false\n"
                       "[mixer]\n"
                       "nosound=true\n"
                       "[midi]\n"
                       "mpu401=none\n"
                       "mididevice=none\n"
                       "[autoexec]\n"
                       "@echo off\n"
                       "mount c \"" +
                       privateDir + "/c\"\n";
    if (driveD) {
        text += "mount d \"" + privateDir + "/d\"\n";
    }
    text += "c:\n";
    text += std::string(driveD ? "d:\\" : "c:\\") + program + "\n";
    text += "exit\n";
    return text;
}

NwpSetupSearch PosixPrograms::findNwpSetup() {
    NwpSetupSearch search;
    for (const std::string& directory : SearchDirectories()) {
        for (const char* name : kNames) {
            const std::string path = directory + (directory.back() == '/' ? "" : "/") + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                continue;
            }
            // A DOS program is read by DOSBox, not executed: it needs no execute bit.
            const bool isDos = HasDosExtension(name) || StartsWithMz(path);
            if (!(isDos ? MayRead(path) : MayExecute(path))) {
                continue;
            }
            if (OthersCanChange(path, st)) {
                search.refused.push_back({path, ""});
                continue;
            }
            if (isDos) {
                if (std::string twin = CaseTwin(directory, name); !twin.empty()) {
                    search.refused.push_back({path, std::move(twin)});
                    continue;
                }
            }
            NwpSetupCandidate candidate;
            candidate.path = path;
            candidate.isDos = isDos;
            if (isDos) {
                candidate.dosbox = ChooseDosBox();
            }
            search.candidate = std::move(candidate);
            return search;
        }
    }
    return search;
}

ProgramEnd PosixPrograms::run(const NwpSetupCandidate& candidate) {
    if (candidate.isDos) {
        return RunThroughDosBox(console_, candidate);
    }
    return RunChild(console_, candidate.path, {candidate.path}, ChildSetup{}, "");
}

}  // namespace usrdef::platform::posix
