// The directory's lock: the lock file made and kept, one holder at a time across processes,
// and no entry a user could have put in its place followed, waited on or used.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "in_temp_dir.h"
#include "platform/posix/directory.h"

namespace usrdef::platform::posix {
namespace {

// Runs action in a child process.  The action says one text (which Hold gives back) and,
// in saying it, waits until Release() lets the child end, so what it holds stays held.
struct Holder {
    pid_t pid = -1;
    int release = -1;  // closing it lets the child end
};

template <typename Action>
Holder Hold(Action action, std::string& said) {
    int report[2], release[2];
    EXPECT_EQ(pipe(report), 0);
    EXPECT_EQ(pipe(release), 0);
    Holder holder;
    holder.pid = fork();
    if (holder.pid == 0) {
        close(report[0]);
        close(release[1]);
        auto say = [&](const std::string& text) {
            if (write(report[1], text.data(), text.size()) < 0) _exit(1);
            close(report[1]);
            char byte;
            while (read(release[0], &byte, 1) > 0) {
            }
        };
        action(say);
        _exit(0);
    }
    close(report[1]);
    close(release[0]);
    char buffer[256];
    ssize_t got;
    while ((got = read(report[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(got));
    close(report[0]);
    holder.release = release[1];
    return holder;
}

void Release(Holder& holder) {
    close(holder.release);
    int status = 0;
    EXPECT_EQ(waitpid(holder.pid, &status, 0), holder.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

std::string Describe(const DirectoryLock& lock) {
    switch (lock.state) {
        case LockState::Held: return "held";
        case LockState::Busy: return "busy";
        case LockState::OthersCanChange: return "others can change it";
        case LockState::Failed: return "failed: " + lock.reason;
    }
    return "?";
}

// Whatever the umask, only its owner may open the lock file: one who can open it can hold it.
TEST(LockTest, MakesTheLockFileAndKeepsIt) {
    for (const mode_t mask : {mode_t{022}, mode_t{000}, mode_t{0277}}) {
        const InTempDir here;
        const mode_t previousMask = umask(mask);
        {
            PosixDirectory directory;
            EXPECT_EQ(Describe(directory.lockForChanges()), "held");
            EXPECT_EQ(Describe(directory.lockForChanges()), "held") << "asking again while held";
        }
        umask(previousMask);
        EXPECT_EQ(here.dir.entries(), std::vector<std::string>{"USRDEF.LCK"});
        EXPECT_EQ(here.dir.read("USRDEF.LCK"), "");
        struct stat st {};
        ASSERT_EQ(lstat("USRDEF.LCK", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << mask;
    }
}

// An existing lock file of the run's own user (or root's) that others could open is made the
// owner's alone; one that another user owns, or that has a second name, is not used, and
// neither its mode nor its content is touched.
TEST(LockTest, UsesOnlyALockFileOfItsOwnUser) {
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;  // owned by another user (needs the superuser to set up)
        bool secondName;  // a hard link elsewhere in the directory
        const char* want;
        mode_t after;
    };
    const Case cases[] = {
        {"own, open to all", 0666, false, false, "held", 0600},
        {"own, group-writable", 0664, false, false, "held", 0600},
        {"own, set-group-id", 02600, false, false, "held", 0600},
        {"own, read-only to all", 0400, false, false, "held", 0600},
        {"another user's", 0600, true, false, "others can change it", 0600},
        {"another user's, open to all", 0666, true, false, "others can change it", 0666},
        {"with a second name", 0644, false, true, "others can change it", 0644},
    };
    for (const Case& c : cases) {
        // Only the superuser can give a file away, or open one for writing that nobody may write.
        if ((c.otherOwner || (c.mode & S_IWUSR) == 0) && geteuid() != 0) continue;
        const InTempDir here;
        here.dir.write("USRDEF.LCK", "kept");
        here.dir.chmod("USRDEF.LCK", c.mode);
        if (c.otherOwner) {
            ASSERT_EQ(::chown("USRDEF.LCK", 65534, 65534), 0);
        }
        if (c.secondName) {
            ASSERT_EQ(::link("USRDEF.LCK", "ELSEWHERE"), 0);
        }
        {
            PosixDirectory directory;
            EXPECT_EQ(Describe(directory.lockForChanges()), c.want) << c.name;
        }
        struct stat st {};
        ASSERT_EQ(lstat("USRDEF.LCK", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
        EXPECT_EQ(here.dir.read("USRDEF.LCK"), "kept") << c.name;
    }
}

// Another process's lock makes this one busy, without waiting, until that process lets go;
// an existing lock file is used as it is.
TEST(LockTest, OneHolderAtATime) {
    const InTempDir here;
    here.dir.write("USRDEF.LCK", "kept");
    std::string said;
    Holder other = Hold(
        [](const auto& say) {
            PosixDirectory directory;
            say(Describe(directory.lockForChanges()));
        },
        said);
    EXPECT_EQ(said, "held");
    {
        PosixDirectory directory;
        EXPECT_EQ(Describe(directory.lockForChanges()), "busy");
    }
    Release(other);
    PosixDirectory directory;
    EXPECT_EQ(Describe(directory.lockForChanges()), "held");
    EXPECT_EQ(here.dir.read("USRDEF.LCK"), "kept");
}

// What a user may have put under the lock file's name is not followed, waited on or locked.
TEST(LockTest, RefusesWhatIsNotARegularFile) {
    struct Case {
        const char* name;
        void (*make)(const usrdef::testing::TempDir& dir, const usrdef::testing::TempDir& elsewhere);
        const char* want;
    };
    const Case cases[] = {
        {"link to a file",
         [](const auto& dir, const auto& elsewhere) {
             elsewhere.write("target", "x");
             dir.symlink(elsewhere.file("target"), "USRDEF.LCK");
         },
         "failed: it is a symbolic link"},
        {"dangling link",
         [](const auto& dir, const auto& elsewhere) { dir.symlink(elsewhere.file("target"), "USRDEF.LCK"); },
         "failed: it is a symbolic link"},
        {"directory", [](const auto& dir, const auto&) { dir.mkdir("USRDEF.LCK"); }, "failed: Is a directory"},
        {"FIFO", [](const auto& dir, const auto&) { ASSERT_EQ(mkfifo(dir.file("USRDEF.LCK").c_str(), 0644), 0); },
         "failed: it is not a regular file"},
    };
    for (const Case& c : cases) {
        const InTempDir here;
        const usrdef::testing::TempDir elsewhere;
        c.make(here.dir, elsewhere);
        PosixDirectory directory;
        EXPECT_EQ(Describe(directory.lockForChanges()), c.want) << c.name;
        EXPECT_EQ(elsewhere.entries(), c.name == std::string("link to a file") ? std::vector<std::string>{"target"}
                                                                               : std::vector<std::string>{})
            << c.name << ": nothing made where a link points";
    }
}

// A directory the run may not write to, without a lock file: the lock cannot be taken, and
// the reason says why.  The superuser is not refused by permissions, so the attempt is made
// as an ordinary user in a child process.
TEST(LockTest, NoLockFileCanBeMadeInADirectoryThatCannotBeWritten) {
    const InTempDir here;
    here.dir.chmod(".", 0555);
    auto attempt = [](const auto& say) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return say("cannot drop rights");
        PosixDirectory directory;
        say(Describe(directory.lockForChanges()));
    };
    std::string said;
    Holder child = Hold(attempt, said);
    Release(child);
    EXPECT_EQ(said, "failed: Permission denied");
    EXPECT_EQ(here.dir.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace usrdef::platform::posix
