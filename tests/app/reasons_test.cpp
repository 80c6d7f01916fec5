// The reason line of t carries the error number of the call that failed, through the store, to
// the line right after the error line; without t it is not said.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/usrdef.h"
#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef::app {
namespace {

using testing::Bytes;
using testing::Fault;

// A setup file with one default printer of the given name. The printer's bytes are placed at 40,
// the same number that ends the slot call; the datafile record for A.SET below is built with 40 as
// well, so a move of the bytes has to change all three.
Bytes SetupFile(const std::string& printerName) {
    testing::Image image;
    image.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x54, 241, 40);
    image.putBytes(40, testing::DefaultPrinterBytes({.name = printerName}));
    return image.bytes;
}

// Each row makes one call of the platform fail and looks for the resulting lines on the console,
// once without t and once with it.
TEST(Reasons, FollowTheLineOfTheCallThatFailed) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The kind of call, which call of that kind on that file fails, the file, and at the end
        // the error number whose text the reason line must show. A write fault with 2 on
        // .new-USRDEF.DAT lets the first write through and fails the second.
        Fault fault;
        // Searched for as part of the console text, so a row may hold only the end of a line, as
        // the setup file's write does with A.SET.
        std::string lines;  // the error line and its reason line
    };
    const Case cases[] = {
        {"a file gone since the listing",
         {"-c"},
         {"open", 1, "B.SET", -1, Fault::How::Fails, ENOENT},
         "Error opening file B.SET.\n    reason: No such file or directory\n"},
        {"a read",
         {"-c"},
         {"read", 1, "B.SET", -1, Fault::How::Fails, EIO},
         "Error reading file B.SET.\n    reason: Input/output error\n"},
        {"the datafile's creation",
         {"-c"},
         {"create", 1, "USRDEF.DAT", -1, Fault::How::Fails, ENOSPC},
         "Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.\n    reason: No space left on device\n"},
        {"the datafile's write",
         {"-c"},
         {"write", 2, ".new-USRDEF.DAT", -1, Fault::How::Fails, ENOSPC},
         "Error writing USRDEF.DAT Datafile.\n    reason: No space left on device\n"},
        {"the datafile's read",
         {"-s"},
         {"read", 1, "USRDEF.DAT", -1, Fault::How::Fails, EIO},
         "Error reading USRDEF.DAT Datafile.\n    reason: Input/output error\n"},
        {"the change file's read",
         {"-"},
         {"read", 1, "USRDEF.CHG", -1, Fault::How::Fails, EIO},
         "Error opening Update File USRDEF.CHG.  Aborting.\n    reason: Input/output error\n"},
        {"the undo file",
         {"-"},
         {"sync", 1, "USRDEF.UND", -1, Fault::How::Fails, EIO},
         "Error writing USRDEF.UND; A.SET was not changed.\n    reason: Input/output error\n"},
        {"a setup file's write",
         {"-"},
         {"write", 1, "A.SET", -1, Fault::How::Fails, EIO},
         "A.SET.\n    reason: Input/output error\n"},
        {"a setup file's close after its write",
         {"-"},
         {"close", 1, "A.SET", -1, Fault::How::Fails, EIO},
         "Error closing file A.SET.\n    reason: Input/output error\n"},
        {"the undo file's write",
         {"-"},
         {"write", 1, "USRDEF.UND", -1, Fault::How::Fails, ENOSPC},
         "Error writing USRDEF.UND; A.SET was not changed.\n    reason: No space left on device\n"},
        {"the datafile put in place",
         {"-c"},
         {"commit", 1, "USRDEF.DAT", -1, Fault::How::Fails, EIO},
         "Error writing USRDEF.DAT Datafile.\n    reason: Input/output error\n"},
        {"the datafile's open",
         {"-s"},
         {"open", 1, "USRDEF.DAT", -1, Fault::How::Fails, EACCES},
         "Cannot run SET option.  Error opening file USRDEF.DAT Datafile.\n    reason: Permission denied\n"},
    };
    for (const Case& c : cases) {
        for (const bool traced : {false, true}) {
            // Made anew for each run: files written, faults and console text of one run must not
            // reach the next.
            testing::FakePlatform fake;
            fake.directory.files["A.SET"] = SetupFile("A");
            fake.directory.files["B.SET"] = SetupFile("B");
            // Present so that the -s rows fail at the planned open or read and not because the
            // datafile is missing.
            fake.directory.files["USRDEF.DAT"] =
                testing::DatafileRecordBytes("A.SET", 40, testing::DefaultPrinterBytes({.name = "A"}));
            // The change P,A,Z names printer A, which A.SET holds, so these runs get as far as the
            // undo file and the write of A.SET.
            if (c.args[0] == "-") fake.directory.files["USRDEF.CHG"] = testing::Bytes{'P', ',', 'A', ',', 'Z', '\n'};
            fake.console.keys = "P";
            fake.directory.faults.push_back(c.fault);
            std::vector<std::string> args{"usrdef"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (traced) args.push_back("-t");
            Main(args, fake.platform);
            const std::string console = testing::Lines(fake.console.text);
            // Up to and with the first line feed: for the read of B.SET that is "Error reading
            // file B.SET." and its line end. Without t only this much is looked for.
            const std::string errorLine = c.lines.substr(0, c.lines.find('\n') + 1);
            EXPECT_NE(console.find(traced ? c.lines : errorLine), std::string::npos) << c.name << "\n" << console;
            // Holds both ways: with t a reason must be there, without it none may appear anywhere
            // on the console.
            EXPECT_EQ(console.find("reason:") != std::string::npos, traced) << c.name << "\n" << console;
        }
    }
}

// The inventory's CSV file that cannot be written whole names the reason in its own line, with
// or without t; a failure that no call of the system gave is an input/output error.
TEST(Reasons, OfTheInventoryFileAreInItsLine) {
    const struct {
        Fault fault;
        const char* reason;
    } cases[] = {
        {{"write", 1, ".new-out.csv", -1, Fault::How::Fails, ENOSPC}, "No space left on device"},
        {{"commit", 1, "out.csv", -1, Fault::How::Fails, EROFS}, "Read-only file system"},
        {{"commit", 1, "out.csv"}, "Input/output error"},
    };
    for (const auto& c : cases) {
        testing::FakePlatform fake;
        fake.directory.files["A.SET"] = SetupFile("A");
        fake.directory.faults.push_back(c.fault);
        const std::vector<std::string> args{"usrdef", "-i", "out.csv"};
        EXPECT_EQ(Main(args, fake.platform), 3) << c.reason;
        const std::string console = testing::Lines(fake.console.text);
        EXPECT_NE(console.find("Cannot write out.csv: " + std::string(c.reason) + "; nothing was written.\n"),
                  std::string::npos)
            << c.reason << "\n"
            << console;
        // The text is written to .new-out.csv and takes its final name at the commit, so neither a
        // failed write nor a failed commit may leave an out.csv behind.
        EXPECT_EQ(fake.directory.files.count("out.csv"), 0u) << c.reason;
    }
}

}  // namespace
}  // namespace usrdef::app
