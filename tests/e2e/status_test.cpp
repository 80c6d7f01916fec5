// Exit statuses end to end: a mode that could not do its work at all ends with status 3, with
// its message; errors about single setup files keep status 0; a printer failure wins.
#include "e2e.h"

namespace usrdef::testing {
namespace {

constexpr const char* kCollectHead =
    "Collect Option:\n\n"
    "Recording each user's default printer selection in USRDEF.DAT.\n";
constexpr const char* kFullHead =
    "Full Option:\n\n"
    "Now Recording each user's default printer selection in USRDEF.DAT.\n";
constexpr const char* kSetHead =
    "Set Option:\n\n"
    "Restoring all .SET files to their default values as stored in USRDEF.DAT\n"
    "If an exact match cannot be found between the user's choice of Default\n"
    "Printer and the printers listed as available in the Printer Selection List,\n"
    "the printer with characteristics most closely resembling the user's choice\n"
    "will be designated as Default Printer.\n\n";
constexpr const char* kNoFiles = "No user setup files were found here; USRDEF.DAT was left as it was.\n";
constexpr const char* kCannotCollect = "Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.\n";
constexpr const char* kCannotSet = "Cannot run SET option.  Error opening file USRDEF.DAT Datafile.\n";

// What a directory holds before the run.
enum class Setup {
    Empty,
    MasterOnly,         // only WP{WP}.SET, and an old datafile
    DatafileDirectory,  // a user's setup file, and a directory named USRDEF.DAT
    DamagedUser,        // a user's setup file that is not one
};

void Prepare(TempDir& dir, Setup setup) {
    Printer printer;
    printer.name = "P";
    Bytes setupFile = LayOutSetupFile({{DefaultPacket(printer)}}).bytes;
    switch (setup) {
        case Setup::Empty: break;
        case Setup::MasterOnly:
            dir.write("wp{wp}.set", setupFile);
            dir.write("USRDEF.DAT", std::string(258, 'o'));
            break;
        case Setup::DatafileDirectory:
            dir.write("WP{JS}.SET", setupFile);
            dir.mkdir("USRDEF.DAT");
            break;
        case Setup::DamagedUser: dir.write("WP{JS}.SET", std::string("not a setup file")); break;
    }
}

struct Case {
    const char* name;
    Setup setup;
    std::vector<std::string> args;
    int status;
    std::string console;  // after the banner
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class StatusTest : public ::testing::TestWithParam<Case> {};

// NWPSETUP is on PATH in every case: it must not run when nothing was collected.
TEST_P(StatusTest, EndsWithTheStatusOfWhatWasDone) {
    const Case& c = GetParam();
    TempDir dir;
    TempDir bin;
    bin.write("NWPSETUP", "#!/bin/sh\necho ran > '" + dir.file("ran.txt") + "'\n", 0755);
    Prepare(dir, c.setup);
    auto withoutLock = [&dir] {
        std::vector<std::string> entries = dir.entries();
        std::erase(entries, std::string("USRDEF.LCK"));
        return entries;
    };
    std::vector<std::string> before = withoutLock();
    std::optional<std::string> datafile;
    if (c.setup != Setup::DatafileDirectory) datafile = dir.read("USRDEF.DAT");
    ProcessResult run = RunUsrdef(dir, c.args, std::nullopt, {{"PATH", bin.path()}});
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(AfterBanner(run.out), c.console);
    EXPECT_FALSE(dir.exists("ran.txt"));
    if (c.setup != Setup::DamagedUser) {
        EXPECT_EQ(withoutLock(), before) << "no datafile is made";
        if (c.setup != Setup::DatafileDirectory) {
            EXPECT_EQ(dir.read("USRDEF.DAT"), datafile);
        }
    }
}

const Case kCases[] = {
    {"CollectInEmptyDirectory", Setup::Empty, {"-c"}, 3, std::string(kCollectHead) + kNoFiles + "Done.\n"},
    {"CollectFindsOnlyTheMaster", Setup::MasterOnly, {"-c"}, 3, std::string(kCollectHead) + kNoFiles + "Done.\n"},
    {"FullFindsOnlyTheMaster", Setup::MasterOnly, {"-f"}, 3, std::string(kFullHead) + kNoFiles + "Done.\n"},
    {"FullInEmptyDirectory", Setup::Empty, {"/F"}, 3, std::string(kFullHead) + kNoFiles + "Done.\n"},
    {"CollectCannotMakeTheDatafile", Setup::DatafileDirectory, {"-c"}, 3, std::string(kCollectHead) + kCannotCollect},
    {"FullCannotMakeTheDatafile", Setup::DatafileDirectory, {"-f"}, 3, std::string(kFullHead) + kCannotCollect},
    {"SetWithoutDatafile", Setup::Empty, {"-s"}, 3, std::string(kSetHead) + kCannotSet},
    {"SetWithDatafileDirectory", Setup::DatafileDirectory, {"-s"}, 3, std::string(kSetHead) + kCannotSet},
    {"ErrorAboutOneFileKeepsStatusZero",
     Setup::DamagedUser,
     {"-c"},
     0,
     std::string(kCollectHead) + "Error.  WP{JS}.SET is not a WordPerfect SET file.\nDone.\n"},
    {"ReportInEmptyDirectory", Setup::Empty, {"-r"}, 0, "Report Option:\n\nDone.\n"},
};

INSTANTIATE_TEST_SUITE_P(Modes, StatusTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A printer that fails wins over a mode that could not do its work: a Full whose NWPSETUP
// takes the datafile away, with its collection printed to a printer that cannot be opened.
TEST(StatusTest, PrinterFailureWinsOverStatusThree) {
    TempDir dir;
    TempDir bin;
    bin.write("NWPSETUP", "#!/bin/sh\n/bin/rm '" + dir.file("USRDEF.DAT") + "'\n", 0755);
    Printer printer;
    printer.name = "P";
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(printer)}}).bytes);
    const std::string setting = dir.file("no-such-dir/printer");
    ProcessResult run = RunUsrdef(dir, {"-lf"}, std::nullopt, {{"PATH", bin.path()}, {"USRDEF_PRINTER", setting}});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.out.find(kCannotSet), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Printer output failed: USRDEF_PRINTER=" + setting), std::string::npos) << run.out;
}

}  // namespace
}  // namespace usrdef::testing
