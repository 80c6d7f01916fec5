// The change file offered at start-up, answered through standard input.
#include "e2e.h"

namespace usrdef::testing {
namespace {

constexpr const char* kPrompt =
    "An USRDEF.CHG Update File exists.  Do you wish to (P)rocess any\n"
    "changes specified in this file or do you wish to (I)gnore the\n"
    "USRDEF.CHG file for this session?\n\n"
    "Please enter (P), (I) or (D)elete File: \n\n";

// Puts the same printer in twice, as a Selected Printers entry in the first block and as the
// Default Printer in the second, so comparing whole files shows whether a change reached both
// places.
Bytes UserFile(const std::string& name, const std::string& queue) {
    Printer printer{.name = name, .prs = "LASER.PRS", .netPath = queue};
    return LayOutSetupFile({{Packet{kSelectedPrintersPacket, EntryBytes(printer), {}}},
                            {OtherPacket(0x10, 30), DefaultPacket(printer)}})
        .bytes;
}

TEST(ChangeFileTest, AppliedToEveryFileBeforeTheMode) {
    TempDir dir;
    // This is the master file, which collection passes over but the change file must still reach.
    dir.write("WP{WP}.SET", UserFile("Laser", "SYS:/QUEUES/LASER"));
    dir.write("wp{js}.set", UserFile("laser", "SYS:/QUEUES/LASER"));
    // The lower-case "p", the blanks around the fields and the CR LF endings must not stop a
    // match; the new name is stored in upper case, as HP LASERJET III.
    dir.write("usrdef.chg", std::string("  p , laser , HP LaserJet III\r\nQ,SYS:/QUEUES/LASER,SYS:/QUEUES/LJ3\r\n"));

    // The "x" is no valid answer: it is skipped without a second prompt, and "P" is then taken.
    ProcessResult run = RunUsrdef(dir, {"-c"}, std::string("xP"));
    EXPECT_EQ(run.exitStatus, 0);
    // The collection line already shows the new name, so the changes were written before -c read
    // the files.
    EXPECT_EQ(AfterBanner(run.out), std::string(kPrompt) +
                                        "Making global changes as specified in Update File USRDEF.CHG\n\n"
                                        "Collect Option:\n\n"
                                        "Recording each user's default printer selection in USRDEF.DAT.\n"
                                        "Default printer for WP{JS}.SET is HP LASERJET III\n"
                                        "Done.\n");
    Bytes want = UserFile("HP LASERJET III", "SYS:/QUEUES/LJ3");
    EXPECT_EQ(dir.readBytes("WP{WP}.SET"), want);
    EXPECT_EQ(dir.readBytes("wp{js}.set"), want);
    // Processing leaves the change file in place; only answering D removes it.
    EXPECT_TRUE(dir.exists("usrdef.chg"));
}

TEST(ChangeFileTest, IgnoredAtTheEndOfInputAndDeletedOnD) {
    TempDir dir;
    Bytes file = UserFile("LASER", "Q");
    dir.write("WP{JS}.SET", file);
    dir.write("USRDEF.CHG", std::string("P,LASER,JET\n"));

    // With no answer to read, the run goes on as if the file were ignored, and the prompt is all
    // it prints.
    ProcessResult ignored = RunUsrdef(dir, {"-"});
    EXPECT_EQ(ignored.exitStatus, 0);
    EXPECT_EQ(AfterBanner(ignored.out), kPrompt);
    EXPECT_EQ(dir.readBytes("WP{JS}.SET"), file);

    // Uses the same directory, so it relies on the first run having left the change file there.
    ProcessResult deleted = RunUsrdef(dir, {"-"}, std::string("d"));
    EXPECT_EQ(deleted.exitStatus, 0);
    EXPECT_FALSE(dir.exists("USRDEF.CHG"));
    EXPECT_EQ(dir.readBytes("WP{JS}.SET"), file);
}

TEST(ChangeFileTest, AnAcceptedFileThatCannotBeOpenedEndsTheRunWith255) {
    TempDir dir;
    dir.write("WP{JS}.SET", UserFile("LASER", "Q"));
    // A directory of that name still brings up the prompt, and the failure comes only on opening
    // it after "P".
    dir.mkdir("USRDEF.CHG");
    ProcessResult run = RunUsrdef(dir, {"-c"}, std::string("P"));
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(AfterBanner(run.out), std::string(kPrompt) +
                                        "Making global changes as specified in Update File USRDEF.CHG\n\n"
                                        "Error opening Update File USRDEF.CHG.  Aborting.\n");
    // A collection would have created the datafile, so its absence shows the run stopped before
    // the mode began.
    EXPECT_FALSE(dir.exists("USRDEF.DAT"));
}

}  // namespace
}  // namespace usrdef::testing
