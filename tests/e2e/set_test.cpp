// The Set option end to end, from a datafile made by the test-only byte builder: names saved in
// the datafile are looked up among the setup files of the directory, never opened as paths.
#include "e2e.h"

#include <sys/stat.h>
#include <unistd.h>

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

// A user's file that lists two printers, the first its default: a restore of the second
// writes the file.
Bytes TwoPrinterFile(const Printer& current, const Printer& other) {
    Bytes entries = EntryBytes(current);
    const Bytes more = EntryBytes(other);
    entries.insert(entries.end(), more.begin(), more.end());
    return LayOutSetupFile({{Packet{kSelectedPrintersPacket, entries, {}}, DefaultPacket(current)}}).bytes;
}

Bytes Records(const std::vector<std::pair<std::string, Printer>>& saved) {
    Bytes datafile;
    for (const auto& [name, printer] : saved) {
        const Bytes record = DatafileRecordBytes(name, 0, DefaultPrinterBytes(printer));
        datafile.insert(datafile.end(), record.begin(), record.end());
    }
    return datafile;
}

// The datafile says which setup files are written and with what: one that anyone but the
// administrator (or root) could have written is not used, in a preview neither, and nothing
// is restored.  A restore of it would change the user's file.
TEST(SetTest, ADatafileThatOthersCouldHaveWrittenIsNotUsed) {
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;  // given to another user: needs the superuser
    };
    const Case cases[] = {
        {"group-writable", 0664, false},
        {"writable by others", 0646, false},
        {"another user's", 0644, true},
        {"another user's, read-only", 0444, true},
    };
    const Printer mine = Sample("Mine");
    const Printer planted = Sample("Planted");
    const std::string heading = "Set Option:\n\n";
    for (const Case& c : cases) {
        if (c.otherOwner && geteuid() != 0) continue;  // only the superuser can give a file away
        for (const bool preview : {false, true}) {
            TempDir dir;
            const Bytes user = TwoPrinterFile(mine, planted);
            dir.write("WP{JS}.SET", user);
            dir.write("WP{WP}.SET", user);
            dir.write("USRDEF.DAT", Records({{"WP{JS}.SET", planted}, {"WP{WP}.SET", planted}}));
            dir.chmod("USRDEF.DAT", c.mode);
            if (c.otherOwner) {
                ASSERT_EQ(chown(dir.file("USRDEF.DAT").c_str(), 65534, 65534), 0);
            }

            ProcessResult run = RunUsrdef(dir, {preview ? "-stn" : "-st"});
            EXPECT_EQ(run.exitStatus, 3) << c.name;
            const std::string head =
                preview ? heading + "Preview: nothing will be written.\n" + std::string(kSetHead).substr(heading.size())
                        : std::string(kSetHead);
            EXPECT_EQ(AfterBanner(run.out), head + "Not using USRDEF.DAT: others can change it.\n") << c.name;
            EXPECT_EQ(dir.readBytes("WP{JS}.SET"), user) << c.name;
            EXPECT_EQ(dir.readBytes("WP{WP}.SET"), user) << c.name;
            EXPECT_FALSE(dir.exists("USRDEF.UND")) << c.name;
        }
    }
}

// NWPSETUP hands the master's file to every user, and only the change pass may write it: a
// record that names it, in any letter case, is passed over and nothing of the file is touched;
// with t it counts as not restored.  The records around it are restored as usual.
TEST(SetTest, ARecordNamingTheMastersFileIsPassedOver) {
    const Printer mine = Sample("Mine");
    const Printer planted = Sample("Planted");
    TempDir dir;
    const Bytes user = TwoPrinterFile(mine, planted);
    dir.write("WP{AB}.SET", user);
    dir.write("WP{WP}.SET", user);
    dir.write("WP{ZZ}.SET", user);
    dir.write(
        "USRDEF.DAT",
        Records({{"WP{AB}.SET", planted}, {"WP{WP}.SET", planted}, {"wp{wp}.set", planted}, {"WP{ZZ}.SET", planted}}));

    ProcessResult run = RunUsrdef(dir, {"-st"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), std::string(kSetHead) +
                                        "Successfully updated Default Printer Data for WP{AB}.SET\n"
                                        "    exact match: Planted\n"
                                        "WP{WP}.SET is the master's setup file; it was not restored.\n"
                                        "WP{WP}.SET is the master's setup file; it was not restored.\n"
                                        "Successfully updated Default Printer Data for WP{ZZ}.SET\n"
                                        "    exact match: Planted\n"
                                        "2 restored exactly, 0 by closest match, 2 not restored, 0 passed over "
                                        "with an error.\n"
                                        "Done.\n");
    EXPECT_NE(dir.readBytes("WP{AB}.SET"), user) << "the users' records were restored";
    EXPECT_EQ(dir.readBytes("WP{ZZ}.SET"), dir.readBytes("WP{AB}.SET"));
    EXPECT_EQ(dir.readBytes("WP{WP}.SET"), user);
}

}  // namespace
}  // namespace usrdef::testing
