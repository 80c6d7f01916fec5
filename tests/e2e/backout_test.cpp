// Backing out end to end: the last run's undo file put to use on the real binary.
#include "e2e.h"

#include <sys/stat.h>

namespace usrdef::testing {
namespace {

constexpr const char* kNoRun = "There is no run to back out.\n";

// The undo file is found in any letter case; one that is no regular file is none, and one
// that others could have written is not used.
TEST(BackOutTest, UndoFileThatIsNoRegularFileOrOpenToOthers) {
    const Bytes record = UndoRecordBytes("WP{JS}.SET", 4, {{0, Of("was"), Of("now")}});
    {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.write("Usrdef.Und", record);
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(AfterBanner(run.out), "Put back WP{JS}.SET as it was before the last run.\nDone.\n");
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), Of("was!"));
        EXPECT_FALSE(dir.exists("Usrdef.Und"));
    }
    {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.mkdir("USRDEF.UND");
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(AfterBanner(run.out), kNoRun);
    }
    {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.write("USRDEF.UND", record, 0664);
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, 3);
        EXPECT_EQ(AfterBanner(run.out), "Not using USRDEF.UND: others can change it.\n");
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), Of("now!"));
    }
}

const Printer kLaser{.name = "HP LaserJet III", .prs = "HPLASIII.PRS", .netPath = "LASER"};
const Printer kEpson{.name = "Epson FX-80", .prs = "EPFX80.PRS", .netPath = "EPSON"};
const Printer kLaser2{.name = "HP LaserJet III", .prs = "HPLASIII.PRS", .netPath = "LASER2"};

// A user's file: three selectable printers (two lasers of one name), the first laser the
// default, and a packet no pass writes.
SetupLayout UserFile() {
    return LayOutSetupFile(
        {{Packet{kSelectedPrintersPacket, Joined({EntryBytes(kLaser), EntryBytes(kEpson), EntryBytes(kLaser2)}), {}},
          OtherPacket(0x10, 30), DefaultPacket(kLaser)}});
}
constexpr std::size_t kEntries = 0, kOther = 1, kDefault = 2;  // the packets of UserFile's block
constexpr std::uint32_t kEntrySize = 237;

// A change line that leaves every byte as it was still writes the records it matched: its run
// is the last one, and the back-out puts back that run, not the run before it.
TEST(BackOutTest, ChangeThatLeavesEveryByteIsTheRunBackedOut) {
    TempDir dir;
    const Bytes epsonOnly = LayOutSetupFile({{Packet{kSelectedPrintersPacket, EntryBytes(kEpson), {}}}}).bytes;
    dir.write("WP{JS}.SET", UserFile().bytes);
    dir.write("WP{AB}.SET", epsonOnly);
    dir.write("USRDEF.CHG", std::string("P,HP LaserJet III,LJ3\n"));
    ASSERT_EQ(RunUsrdef(dir, {"-"}, std::string("P")).exitStatus, 0);
    const std::optional<Bytes> renamed = dir.readBytes("WP{JS}.SET");
    ASSERT_NE(renamed, UserFile().bytes);

    dir.write("USRDEF.CHG", std::string("S,LJ3XX.PRS,x\nS,HPLASIII.PRS,hplasiii.prs\n"));
    // The lines of t are about texts that changed: none did.
    ProcessResult same = RunUsrdef(dir, {"-t"}, std::string("P"));
    ASSERT_EQ(same.exitStatus, 0);
    EXPECT_TRUE(
        same.out.ends_with("Making global changes as specified in Update File USRDEF.CHG\n\n"
                           "0 records changed in 0 files.\n"))
        << same.out;
    ASSERT_EQ(dir.readBytes("WP{JS}.SET"), renamed);

    ProcessResult back = RunUsrdef(dir, {"-b"});
    EXPECT_EQ(back.exitStatus, 0);
    EXPECT_EQ(AfterBanner(back.out), "Put back WP{JS}.SET as it was before the last run.\nDone.\n");
    EXPECT_EQ(dir.readBytes("WP{JS}.SET"), renamed);
    EXPECT_EQ(dir.readBytes("WP{AB}.SET"), epsonOnly);
    EXPECT_EQ(AfterBanner(RunUsrdef(dir, {"-b"}).out), kNoRun);
}

// Full with a change file that renames the user's default printer: the change pass writes the
// file, NWPSETUP writes it, the restore writes it again.  The back-out checks each position
// against what the run wrote there last and puts back what the file held before the change
// pass: a position NWPSETUP changed and the restore wrote again is the restore's, one that no
// pass wrote is NWPSETUP's and stays, and one the change pass wrote and NWPSETUP changed
// after it (the restore left it) is a change the back-out must not undo.
TEST(BackOutTest, FullThatWritesAFileTwiceIsBackedOutToBeforeTheChangePass) {
    const SetupLayout layout = UserFile();
    const std::vector<std::uint32_t>& at = layout.offsets[0];
    struct Change {
        std::uint32_t position;
        std::string bytes;
    };
    struct Case {
        const char* name;
        std::optional<Change> byNwpsetup;  // written into the file while NWPSETUP runs
        std::string grownAfter;            // appended to the file after the run
        bool putBack;
    };
    const Case cases[] = {
        {"NWPSETUP rewrites the Default Printer", Change{at[kDefault], std::string("MASTER", 7)}, "", true},
        {"NWPSETUP writes a packet no pass writes", Change{at[kOther], "XYZ"}, "", true},
        {"the file grown after the run", std::nullopt, "appended since", true},
        {"NWPSETUP renames a printer the change pass renamed and the restore left",
         Change{at[kEntries] + 2 * kEntrySize, std::string("MASTER", 7)}, "", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("WP{JS}.SET", layout.bytes);
        dir.write("USRDEF.CHG", std::string("P,HP LaserJet III,LJ3\n"));
        std::string script = "#!/bin/sh\n";
        if (c.byNwpsetup) {
            std::string octal;
            for (char ch : c.byNwpsetup->bytes) {
                char code[8];
                std::snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(ch));
                octal += code;
            }
            script += "printf '" + octal +
                      "' | dd of='WP{JS}.SET' bs=1 seek=" + std::to_string(c.byNwpsetup->position) +
                      " conv=notrunc 2>/dev/null\n";
        }
        dir.write("NWPSETUP", script, 0755);
        ProcessResult full = RunUsrdef(dir, {"-f"}, std::string("P"), {{"PATH", "/usr/bin:/bin"}});
        ASSERT_EQ(full.exitStatus, 0) << c.name << "\n" << full.out;
        ASSERT_NE(full.out.find("exact"), std::string::npos) << c.name << "\n" << full.out;
        Bytes left = *dir.readBytes("WP{JS}.SET");
        left.insert(left.end(), c.grownAfter.begin(), c.grownAfter.end());
        dir.write("WP{JS}.SET", left);

        ProcessResult back = RunUsrdef(dir, {"-b"});
        Bytes want = layout.bytes;
        if (c.putBack && c.byNwpsetup && c.byNwpsetup->position == at[kOther])
            std::copy(c.byNwpsetup->bytes.begin(), c.byNwpsetup->bytes.end(), want.begin() + at[kOther]);
        if (!c.putBack) want = left;
        EXPECT_EQ(back.exitStatus, c.putBack ? 0 : 3) << c.name;
        EXPECT_EQ(AfterBanner(back.out), c.putBack ? "Put back WP{JS}.SET as it was before the last run.\nDone.\n"
                                                   : "WP{JS}.SET has changed since the last run; it was left as it "
                                                     "is.\nDone.\n")
            << c.name;
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), want) << c.name;
        EXPECT_EQ(dir.exists("USRDEF.UND"), !c.putBack) << c.name;
    }
}

}  // namespace
}  // namespace usrdef::testing
