// The fault loop of the undo file: every write and sync of it fails in turn, in a run of a
// change pass and a Set.  The files whose undo records could not be written are not written and
// are named; the run goes on and ends with status 0; and a back-out then gives every file its
// bytes of before, so nothing was ever written that could not be backed out.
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
            EXPECT_EQ(RunOn(fake, {"-s"}), 0) << label;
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

}  // namespace
}  // namespace usrdef::app
