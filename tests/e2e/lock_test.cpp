// Two runs at once: while one run changes the directory (a Full run whose stand-in NWPSETUP
// waits for the test), every other run that would change it stops at once with status 3 and
// changes nothing, and the queries and the report run as they would alone.  Every file ends
// as after the one run.
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "live.h"

namespace usrdef::testing {
namespace {

constexpr const char* kBusy = "Another usrdef run is changing this directory; nothing was done.\n";

constexpr const char* kOffer =
    "An USRDEF.CHG Update File exists.  Do you wish to (P)rocess any\n"
    "changes specified in this file or do you wish to (I)gnore the\n"
    "USRDEF.CHG file for this session?\n\n"
    "Please enter (P), (I) or (D)elete File: \n\n";

// Waits for a line on its standard input, which is the run's: the test's pipe, or /dev/null.
// It ends well whether the test answers it or its input is at an end.
constexpr const char* kWaitingNwpsetup = "#!/bin/sh\necho NWPSETUP waits\nread line\nexit 0\n";

// A user whose default is one of two selectable printers, with margins a restore sets to 1,
// so that Set, Full and the change line P,LASER,NEW each change the file.
Bytes UserFile(const std::string& name) {
    Printer laser{.name = "LASER", .prs = "LASER.PRS", .top = 300, .netPath = "Q_" + name};
    Printer other{.name = "OTHER", .prs = "OTHER.PRS"};
    Bytes entries = EntryBytes(other);
    Bytes more = EntryBytes(laser);
    entries.insert(entries.end(), more.begin(), more.end());
    return LayOutSetupFile({{Packet{kSelectedPrintersPacket, entries, {}}, DefaultPacket(laser)}}).bytes;
}

void WriteNetwork(const TempDir& dir) {
    for (const char* user : {"WP{AB}.SET", "WP{CD}.SET", "WP{EF}.SET"}) dir.write(user, UserFile(user));
    dir.write("WP{WP}.SET", UserFile("master"));
    dir.write("NWPSETUP", std::string(kWaitingNwpsetup), 0755);
}

// Every entry of the directory and its bytes.
std::map<std::string, std::optional<Bytes>> Contents(const TempDir& dir) {
    std::map<std::string, std::optional<Bytes>> contents;
    for (const std::string& name : dir.entries()) contents[name] = dir.readBytes(name);
    return contents;
}

TEST(LockTest, ASecondRunThatWouldChangeTheDirectoryDoesNothing) {
    // The same network, changed by one run alone; the reading runs' output as they give it
    // alone on the files as they are before that run.
    TempDir alone;
    WriteNetwork(alone);
    const std::vector<std::vector<std::string>> readers = {
        {"-r"}, {"-p", "LASER"}, {"-q", "Q_WP{CD}.SET"}, {"-v", "laser.prs"}};
    std::vector<std::string> readerOut;
    for (const auto& args : readers) {
        ProcessResult run = RunUsrdef(alone, args);
        ASSERT_EQ(run.exitStatus, 0);
        readerOut.push_back(AfterBanner(run.out));
    }
    ProcessResult single = RunUsrdef(alone, {"-f"});
    ASSERT_EQ(single.exitStatus, 0);
    ASSERT_NE(alone.readBytes("WP{AB}.SET"), UserFile("WP{AB}.SET")) << "the run changes the files";

    TempDir dir;
    WriteNetwork(dir);
    LiveRun first(dir, {"-f"});
    first.ReadUntil("NWPSETUP waits\n");

    // While it waits in NWPSETUP, it holds the lock.
    struct Writer {
        std::vector<std::string> args;
        std::optional<std::string> keys;
        std::string console;  // after the banner
    };
    const std::string offered = std::string(kOffer) + kBusy;
    dir.write("USRDEF.CHG", std::string("P,LASER,NEW\n"));
    const Writer writers[] = {
        {{"-s"}, std::nullopt, kBusy}, {{"-c"}, std::nullopt, kBusy},
        {{"-f"}, std::nullopt, kBusy}, {{"-ls"}, std::nullopt, kBusy},
        {{"-s"}, "P", kBusy},  // refused before the offer
        {{"-r"}, "P", offered},        {{"-p", "LASER"}, "P", offered},
        {{"-l"}, "P", offered},
    };
    for (const Writer& w : writers) {
        ProcessResult run = RunUsrdef(dir, w.args, w.keys);
        EXPECT_EQ(run.exitStatus, 3) << w.args[0];
        EXPECT_EQ(AfterBanner(run.out), w.console) << w.args[0];
        EXPECT_EQ(run.err, "") << w.args[0];
    }
    // The change file ignored, a reading run goes on.
    ProcessResult ignored = RunUsrdef(dir, {"-r"}, "I");
    EXPECT_EQ(ignored.exitStatus, 0);
    EXPECT_EQ(AfterBanner(ignored.out), kOffer + readerOut[0]);
    ASSERT_TRUE(std::filesystem::remove(dir.file("USRDEF.CHG")));

    for (std::size_t i = 0; i < readers.size(); ++i) {
        ProcessResult run = RunUsrdef(dir, readers[i]);
        EXPECT_EQ(run.exitStatus, 0) << readers[i][0];
        EXPECT_EQ(AfterBanner(run.out), readerOut[i]) << readers[i][0];
    }

    first.Send("\n");
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(first.out(), single.out);
    EXPECT_EQ(Contents(dir), Contents(alone));
    EXPECT_TRUE(dir.exists("USRDEF.LCK"));

    // Once the first run has ended, the lock is free again.
    ProcessResult after = RunUsrdef(dir, {"-s"});
    EXPECT_EQ(after.exitStatus, 0);
    EXPECT_TRUE(after.out.ends_with("Done.\n")) << after.out;
}

// A lock file that a user replaced with a link is not followed: the run says so and does
// nothing, and nothing is made where the link points.
TEST(LockTest, ALinkInPlaceOfTheLockFileIsRefused) {
    TempDir dir;
    TempDir elsewhere;
    WriteNetwork(dir);
    dir.symlink(elsewhere.file("made"), "USRDEF.LCK");
    const auto before = Contents(dir);
    ProcessResult run = RunUsrdef(dir, {"-c"});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(AfterBanner(run.out), "Cannot lock USRDEF.LCK: it is a symbolic link; nothing was done.\n");
    EXPECT_EQ(Contents(dir), before);
    EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{});
}

// A lock file that another user owns is theirs to hold whenever they like, and to keep every run
// from changing the directory: it is not used, and the run does nothing.
TEST(LockTest, ALockFileOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give the lock file to another user";
    const std::string refused = "Not using USRDEF.LCK: others can change it; nothing was done.\n";
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> keys;
        std::string console;  // after the banner
    } cases[] = {
        {{"-c"}, std::nullopt, refused},
        {{"-s"}, std::nullopt, refused},
        {{"-f"}, std::nullopt, refused},
        {{"-b"}, std::nullopt, refused},
        {{"-r"}, "P", std::string(kOffer) + refused},  // asked for once the change file is accepted
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteNetwork(dir);
        ASSERT_EQ(RunUsrdef(dir, {"-c"}).exitStatus, 0);  // a datafile and an undo file to use
        ASSERT_EQ(RunUsrdef(dir, {"-s"}).exitStatus, 0);
        dir.write("USRDEF.CHG", std::string("P,LASER,NEW\n"));
        ASSERT_EQ(chown(dir.file("USRDEF.LCK").c_str(), 65534, 65534), 0);
        dir.chmod("USRDEF.LCK", 0644);
        const auto before = Contents(dir);
        ProcessResult run = RunUsrdef(dir, c.args, c.keys);
        EXPECT_EQ(run.exitStatus, 3) << c.args[0];
        EXPECT_EQ(AfterBanner(run.out), c.console) << c.args[0];
        EXPECT_EQ(Contents(dir), before) << c.args[0];
        struct stat st {};
        ASSERT_EQ(lstat(dir.file("USRDEF.LCK").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << "the other user's file is left as it is";
    }
}

}  // namespace
}  // namespace usrdef::testing
