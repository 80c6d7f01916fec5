// The Set option end to end, from a datafile made by the test-only byte builder: names saved in
// the datafile are looked up among the setup files of the directory, never opened as paths.
#include "e2e.h"

#include <sys/stat.h>

namespace usrdef::testing {
namespace {

constexpr const char* kSetHead =
    "Set Option:\n\n"
    "Restoring all .SET files to their default values as stored in USRDEF.DAT\n"
    "If an exact match cannot be found between the user's choice of Default\n"
    "Printer and the printers listed as available in the Printer Selection List,\n"
    "the printer with characteristics most closely resembling the user's choice\n"
    "will be designated as Default Printer.\n\n";

Printer Sample(const std::string& name) {
    Printer printer;
    printer.name = name;
    printer.prs = "SAMPLE.PRS";
    printer.netPath = "PRINTQ_0";
    printer.flags = 1;
    printer.top = printer.bottom = printer.left = printer.right = 1;
    printer.date = 0x1234;
    return printer;
}

// A setup file whose Selected Printers packet lists the printer, which is also its default.
SetupLayout Restorable(const Printer& printer) {
    return LayOutSetupFile({{Packet{kSelectedPrintersPacket, EntryBytes(printer), {}}}, {DefaultPacket(printer)}});
}

TEST(SetTest, SavedNamesAreLookedUpInTheDirectoryOnly) {
    TempDir dir;
    dir.mkdir("users");
    Printer printer = Sample("Laser");
    SetupLayout victim = Restorable(printer);
    dir.write("V.SET", victim.bytes);  // beside the directory of setup files, not in it
    SetupLayout user = Restorable(printer);
    dir.write("users/wp{js}.set", user.bytes);

    Bytes saved = DefaultPrinterBytes(printer);
    Bytes datafile;
    Bytes unterminated = DatafileRecordBytes("ABCDEFGH.SET", 0, saved);
    unterminated[12] = 'X';  // a name of 13 characters without its NUL
    for (const Bytes& record :
         {DatafileRecordBytes("../V.SET", 0, saved), DatafileRecordBytes("WP{NO}.SET", 0, saved),
          DatafileRecordBytes("", 0, saved), unterminated, DatafileRecordBytes("wp{js}.set", 0, saved)})
        datafile.insert(datafile.end(), record.begin(), record.end());
    dir.write("users/USRDEF.DAT", datafile);

    ProcessResult run = RunUsrdefIn(dir, dir.file("users"), {"-s"});
    EXPECT_EQ(run.exitStatus, 0);
    // The saved lower-case name is upper-cased and found under its stored name.
    EXPECT_EQ(AfterBanner(run.out), std::string(kSetHead) +
                                        "Error opening file ../V.SET.\n"
                                        "Error opening file WP{NO}.SET.\n"
                                        "Error opening file .\n"
                                        "Error opening file ABCDEFGH.SETX.\n"
                                        "Successfully updated Default Printer Data for WP{JS}.SET\n"
                                        "Done.\n");
    EXPECT_EQ(dir.readBytes("V.SET"), victim.bytes);
    EXPECT_EQ(dir.readBytes("users/wp{js}.set"), user.bytes) << "the restored default was the same printer";
}

// A datafile that is not a regular file is not read, and a FIFO does not block the run.
TEST(SetTest, DatafileThatIsFifoCannotBeOpened) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("usrdef.dat").c_str(), 0644), 0);
    ProcessResult run = RunUsrdef(dir, {"-s"});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(AfterBanner(run.out),
              std::string(kSetHead) + "Cannot run SET option.  Error opening file USRDEF.DAT Datafile.\n");
}

}  // namespace
}  // namespace usrdef::testing
