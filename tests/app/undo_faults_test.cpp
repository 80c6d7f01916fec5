// The fault loop of the undo file: every write and sync of it fails in turn, in a run of a
// change pass and a Set.  The files whose undo records could not be written are not written and
// are named; the run goes on and ends with status 3, having left those files undone; and a
// back-out then gives every file its bytes of before, so nothing was ever written that could not
// be backed out.
#include "app/usrdef.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef::app {
namespace {

using testing::Bytes;

const testing::Printer kSaved{.name = "LASER", .prs = "L.PRS", .netPath = "Q"};

// A selectable printer that is the saved one, and a Default Printer packet of another.
Bytes SetupFile() { return testing::OneSelectableFile(kSaved, {.name = "MASTER"}); }

int RunOn(testing::FakePlatform& fake, std::vector<std::string> args) {
    args.insert(args.begin(), "usrdef");
    return Main(args, fake.platform);
}

TEST(UndoFaults, EveryWriteAndSyncOfTheUndoFileFailingInTurn) {
    const std::vector<std::string> names = {"A.SET", "B.SET", "C.SET"};
    for (const char* kind : {"write", "sync"}) {
        for (int nth = 1; nth <= 2; ++nth) {
            const std::string label = std::string(kind) + " #" + std::to_string(nth);
            testing::FakePlatform fake;
            auto& files = fake.directory.files;
            Bytes datafile;
            for (const std::string& name : names) {
                files[name] = SetupFile();
                Bytes record = testing::DatafileRecordBytes(name, 0, testing::DefaultPrinterBytes(kSaved));
                datafile.insert(datafile.end(), record.begin(), record.end());
            }
            files["USRDEF.DAT"] = datafile;
            files["USRDEF.CHG"] = {'S', ',', 'L', '.', 'P', 'R', 'S', ',', 'X', '.', 'P', 'R', 'S', '\n'};
            fake.console.keys = "P";
            fake.directory.faults.push_back({kind, nth, "USRDEF.UND"});
            const auto before = files;

            // The change pass is the first batch, the Set the second.
            EXPECT_EQ(RunOn(fake, {"-s"}), 3) << label;
            const std::string console = testing::Lines(fake.console.text);
            for (const std::string& name : names) {
                const std::string refused = "Error writing USRDEF.UND; " + name + " was not changed.\n";
                const std::string restored = "Successfully updated Default Printer Data for " + name + "\n";
                const bool setFailed = nth == 2;
                EXPECT_NE(console.find(refused), std::string::npos) << label << "\n" << console;
                EXPECT_EQ(console.find(restored) != std::string::npos, !setFailed) << label << "\n" << console;
                // The pass whose record failed left the file as the other pass made it.
                EXPECT_NE(files[name], before.at(name)) << label << ": the other pass wrote it";
            }
            EXPECT_TRUE(console.ends_with("Done.\n")) << label;

            fake.directory.faults.clear();
            fake.console.text.clear();
            EXPECT_EQ(RunOn(fake, {"-b"}), 0) << label;
            for (const std::string& name : names) EXPECT_EQ(files[name], before.at(name)) << label << " " << name;
            EXPECT_EQ(files.count("USRDEF.UND"), 0u) << label;
        }
    }
}

// Full when the undo file fails: one that cannot be made at all (descriptors run out, the disk
// refuses a new file) stops the run before the collection and NWPSETUP; one whose records
// cannot be written once NWPSETUP has run leaves those users on what it gave them, each file
// named by its error line alone, and the run says where the saved defaults are and ends with
// status 3.
TEST(UndoFaults, FullWhoseUndoFileFails) {
    const std::string cannot = "Cannot write USRDEF.UND: Too many open files; nothing was done.\n";
    const std::string refused =
        "Error writing USRDEF.UND; A.SET was not changed.\n"
        "    reason: No space left on device\n"
        "Error writing USRDEF.UND; B.SET was not changed.\n"
        "    reason: No space left on device\n"
        "0 restored exactly, 0 by closest match, 0 not restored, 2 passed over with an error.\n"
        "The saved defaults are in USRDEF.DAT: run usrdef -s to restore them.\n"
        "Done.\n";
    struct Case {
        const char* name;
        testing::Fault fault;
        bool nwpsetupRuns;
        std::string tail;
    };
    const Case cases[] = {
        {"no descriptor for it", {"create", 1, "USRDEF.UND", -1, testing::Fault::How::Fails, 24}, false, cannot},
        {"its first write fails", {"write", 1, "USRDEF.UND", -1, testing::Fault::How::Fails, 28}, true, refused},
    };
    for (const Case& c : cases) {
        testing::FakePlatform fake;
        // Each user on their own printer, which NWPSETUP replaces with the master's.
        const Bytes own = testing::OneSelectableFile(kSaved, kSaved);
        const Bytes master = SetupFile();
        fake.directory.files = {{"A.SET", own}, {"B.SET", own}};
        fake.programs.action = [&fake, &master] {
            fake.directory.files["A.SET"] = master;
            fake.directory.files["B.SET"] = master;
        };
        fake.directory.faults.push_back(c.fault);
        const auto before = fake.directory.files;
        EXPECT_EQ(RunOn(fake, {"-ft"}), 3) << c.name;
        EXPECT_EQ(fake.programs.runs, c.nwpsetupRuns ? 1 : 0) << c.name;
        const std::string console = testing::Lines(fake.console.text);
        EXPECT_TRUE(console.ends_with(c.tail)) << c.name << "\n" << console;
        if (c.nwpsetupRuns) {
            EXPECT_EQ(fake.directory.files["A.SET"], master) << c.name;
            EXPECT_EQ(fake.directory.files.count("USRDEF.UND"), 0u) << c.name;
        } else {
            EXPECT_EQ(fake.directory.files, before) << c.name;
        }
    }
}

}  // namespace
}  // namespace usrdef::app
