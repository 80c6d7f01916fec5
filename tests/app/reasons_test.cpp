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

// A setup file with a single Default Printer packet. The slot at 26 announces 241 bytes at offset
// 40, so putBytes must use that same 40.
Bytes SetupFile(const std::string& printerName) {
    testing::Image image;
    image.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x54, 241, 40);
    image.putBytes(40, testing::DefaultPrinterBytes({.name = printerName}));
    return image.bytes;
}

TEST(Reasons, FollowTheLineOfTheCallThatFailed) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Fault fault;
        std::string lines;  // the error line and its reason line
    };
    // A fault gives the kind of call, which such call on the file fails (1 is the first), the
    // file's name and the error number. The name may differ from the one in the message: the
    // datafile's write fails on .new-USRDEF.DAT but is reported for USRDEF.DAT. The last case
    // gives only the end of its error line.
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
    };
    for (const Case& c : cases) {
        for (const bool traced : {false, true}) {
            testing::FakePlatform fake;
            fake.directory.files["A.SET"] = SetupFile("A");
            fake.directory.files["B.SET"] = SetupFile("B");
            // The record's 40 is the offset at which SetupFile puts the packet. Without this file
            // -s would fail at opening the datafile, before the read that is meant to fail.
            fake.directory.files["USRDEF.DAT"] =
                testing::DatafileRecordBytes("A.SET", 40, testing::DefaultPrinterBytes({.name = "A"}));
            // Only the "-" cases get a change file. The P key is set for every case, so with the
            // file present the other modes would process changes as well.
            if (c.args[0] == "-") fake.directory.files["USRDEF.CHG"] = testing::Bytes{'P', ',', 'A', ',', 'Z', '\n'};
            fake.console.keys = "P";
            fake.directory.faults.push_back(c.fault);
            std::vector<std::string> args{"usrdef"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (traced) args.push_back("-t");
            Main(args, fake.platform);
            const std::string console = testing::Lines(fake.console.text);
            // Keeps the first line with its line feed: "Error reading file B.SET.\n" out of the
            // second case's two lines.
            const std::string errorLine = c.lines.substr(0, c.lines.find('\n') + 1);
            // With -t both lines are searched for as one string, so the reason has to follow its
            // error line directly; a line between them would fail the case.
            EXPECT_NE(console.find(traced ? c.lines : errorLine), std::string::npos) << c.name << "\n" << console;
            // Looks at the whole console, so an untraced run may not give a reason after any other
            // line either.
            EXPECT_EQ(console.find("reason:") != std::string::npos, traced) << c.name << "\n" << console;
        }
    }
}

}  // namespace
}  // namespace usrdef::app
