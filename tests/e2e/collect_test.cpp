// Collection end to end: the datafile byte for byte, the console lines, and the setup files the
// directory search does and does not hand on.
#include "e2e.h"

#include <sys/stat.h>

namespace usrdef::testing {
namespace {

constexpr const char* kCollectHead =
    "Collect Option:\n\n"
    "Recording each user's default printer selection in USRDEF.DAT.\n";

Printer NamedPrinter(const std::string& name, const std::string& prs, const std::string& queue) {
    Printer printer;
    printer.name = name;
    printer.prs = prs;
    printer.font = "Courier 10cpi";
    printer.top = 300;
    printer.bottom = 300;
    printer.left = 300;
    printer.right = 300;
    printer.port = 8;
    printer.netPath = queue;
    printer.date = 0x1A2B;
    printer.time = 0x3C4D;
    return printer;
}

// A user's setup file whose only Default Printer packet holds printer, in its single block.
SetupLayout SimpleSetupFile(const Printer& printer) {
    return LayOutSetupFile({{OtherPacket(0x01, 12), DefaultPacket(printer)}});
}

struct Outcome {
    ProcessResult run;
    std::string console;  // after the banner
};

Outcome Collect(const TempDir& dir, std::vector<std::string> args = {"-c"}, int status = 0) {
    ProcessResult run = RunUsrdef(dir, args);
    EXPECT_EQ(run.exitStatus, status);
    std::string console = AfterBanner(run.out);
    return {run, console};
}

// Several users, laid out over several index blocks, created in an order unlike the sorted one.
TEST(CollectTest, DatafileHoldsOneRecordPerUserInNameOrder) {
    TempDir dir;
    Printer js = NamedPrinter("HP LaserJet Series II", "HPLASEII.PRS", "PRINTQ_0");
    Printer second = NamedPrinter("Second Default", "OTHER.PRS", "PRINTQ_9");
    Printer cd = NamedPrinter("Epson FX-80", "EPFX80.PRS", "PRINTQ_1");
    Printer ab = NamedPrinter("Diablo 630", "DIABLO.PRS", "");
    Printer master = NamedPrinter("Master", "MASTER.PRS", "PRINTQ_M");

    // Three blocks; the Default Printer packet is in the second, behind unused and deleted
    // slots, and a second Default Printer packet in the third is not the user's.
    SetupLayout jsFile = LayOutSetupFile({
        {OtherPacket(0x01, 20), Packet{}, OtherPacket(0x5C, 30)},
        {Packet{}, OtherPacket(kDeletedPacket, 241), DefaultPacket(js), Packet{}},
        {DefaultPacket(second)},
    });
    // The record is taken in the first block; a Selected Printers packet sits before it.
    SetupLayout cdFile = LayOutSetupFile({
        {Packet{kSelectedPrintersPacket, EntryBytes(cd), {}}, DefaultPacket(cd)},
        {OtherPacket(0x02, 8)},
    });
    SetupLayout abFile = LayOutSetupFile({{OtherPacket(0x03, 4)}, {OtherPacket(0x04, 4)}, {DefaultPacket(ab)}});
    SetupLayout masterFile = SimpleSetupFile(master);

    dir.write("WP{JS}.SET", jsFile.bytes);
    dir.write("wp{cd}.set", cdFile.bytes);
    dir.write("wp{wp}.set", masterFile.bytes);
    dir.write("WP{AB}.SET", abFile.bytes);

    Outcome got = Collect(dir);
    EXPECT_EQ(got.console, std::string(kCollectHead) +
                               "Default printer for WP{AB}.SET is Diablo 630\n"
                               "Default printer for WP{CD}.SET is Epson FX-80\n"
                               "Default printer for WP{JS}.SET is HP LaserJet Series II\n"
                               "Done.\n");

    Bytes want = DatafileRecordBytes("WP{AB}.SET", abFile.offsets[2][0], DefaultPrinterBytes(ab));
    Bytes cdRecord = DatafileRecordBytes("WP{CD}.SET", cdFile.offsets[0][1], DefaultPrinterBytes(cd));
    Bytes jsRecord = DatafileRecordBytes("WP{JS}.SET", jsFile.offsets[1][2], DefaultPrinterBytes(js));
    want.insert(want.end(), cdRecord.begin(), cdRecord.end());
    want.insert(want.end(), jsRecord.begin(), jsRecord.end());
    ASSERT_EQ(want.size(), 3u * 258u);
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"), want);

    // Collecting changes no setup file.
    EXPECT_EQ(dir.readBytes("WP{JS}.SET"), jsFile.bytes);
    EXPECT_EQ(dir.readBytes("wp{cd}.set"), cdFile.bytes);
    EXPECT_EQ(dir.readBytes("wp{wp}.set"), masterFile.bytes);
}

// Name bytes after the terminator are NUL whatever was collected before: a long name followed
// by a short one.
TEST(CollectTest, ShortNameAfterLongNameIsPaddedWithNul) {
    TempDir dir;
    Printer a = NamedPrinter("A", "A.PRS", "Q");
    Printer b = NamedPrinter("B", "B.PRS", "Q");
    SetupLayout longFile = SimpleSetupFile(a);
    SetupLayout shortFile = SimpleSetupFile(b);
    dir.write("ABCDEFGH.SET", longFile.bytes);
    dir.write("Z.SET", shortFile.bytes);
    Collect(dir);
    Bytes want = DatafileRecordBytes("ABCDEFGH.SET", longFile.offsets[0][1], DefaultPrinterBytes(a));
    Bytes second = DatafileRecordBytes("Z.SET", shortFile.offsets[0][1], DefaultPrinterBytes(b));
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"), want);
}

class MasterFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MasterFileTest, IsNeverCollected) {
    TempDir dir;
    Printer user = NamedPrinter("User", "U.PRS", "Q");
    SetupLayout userFile = SimpleSetupFile(user);
    dir.write("WP{US}.SET", userFile.bytes);
    dir.write(GetParam(), SimpleSetupFile(NamedPrinter("Master", "M.PRS", "Q")).bytes);
    Outcome got = Collect(dir);
    EXPECT_EQ(got.console, std::string(kCollectHead) + "Default printer for WP{US}.SET is User\nDone.\n");
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"),
              DatafileRecordBytes("WP{US}.SET", userFile.offsets[0][1], DefaultPrinterBytes(user)));
}

INSTANTIATE_TEST_SUITE_P(AnyLetterCase, MasterFileTest, ::testing::Values("WP{WP}.SET", "wp{wp}.set", "Wp{wP}.sEt"));

// Setup files that are found but give no record still make a datafile, empty here.
TEST(CollectTest, FilesWithoutRecordsGiveEmptyDatafile) {
    TempDir dir;
    dir.write("WP{NO}.SET", LayOutSetupFile({{OtherPacket(0x01, 4)}}).bytes);
    dir.write("USRDEF.DAT", std::string(258, 'x'));
    Outcome got = Collect(dir);
    EXPECT_EQ(got.console, std::string(kCollectHead) + "No default printer data found in WP{NO}.SET\nDone.\n");
    EXPECT_EQ(dir.read("USRDEF.DAT"), std::optional<std::string>(""));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"USRDEF.BAK", "USRDEF.DAT", "USRDEF.LCK", "WP{NO}.SET"}))
        << "no temporary file is left";
}

// Each file that cannot be collected is named on one line of its own and gives no record;
// the loop goes on with the next file, and nothing is written to any of them.
TEST(CollectTest, FilesWithoutRecordAreReportedAndPassedOver) {
    TempDir dir;
    Printer good = NamedPrinter("Good", "G.PRS", "Q");
    SetupLayout goodFile = SimpleSetupFile(good);

    SetupLayout noDefault = LayOutSetupFile({{OtherPacket(0x5C, 237)}, {Packet{}, OtherPacket(0x01, 3)}});
    Bytes notSetup = SimpleSetupFile(good).bytes;
    notSetup[9] = 0x10;
    Bytes tooShort(15, 0x11);
    // The chain's second block points back to the first.
    SetupLayout loop = LayOutSetupFile({{OtherPacket(0x01, 5)}, {OtherPacket(0x02, 5)}});
    Image loopImage{loop.bytes};
    std::size_t secondHeader = 16 + 20 + 5 + 6;
    loopImage.put32(secondHeader + 6, 16);
    // A Default Printer packet that starts 100 bytes before the end of the file (the Offset of
    // the block's second descriptor).
    SetupLayout pastEnd = SimpleSetupFile(good);
    Image pastEndImage{pastEnd.bytes};
    pastEndImage.put32(16 + 2 * 10 + 6, static_cast<std::uint32_t>(pastEnd.bytes.size() - 100));
    // The second block's header lies beyond the end of the file.
    SetupLayout chainOut = LayOutSetupFile({{OtherPacket(0x01, 5)}});
    Image chainOutImage{chainOut.bytes};
    chainOutImage.put32(16 + 6, 0x10000);

    struct Bad {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const Bad bad[] = {
        {"WP{A1}.SET", noDefault.bytes, "No default printer data found in WP{A1}.SET\n"},
        {"WP{A2}.SET", notSetup, "Error.  WP{A2}.SET is not a WordPerfect SET file.\n"},
        {"WP{A3}.SET", tooShort, "Error.  WP{A3}.SET is not a WordPerfect SET file.\n"},
        {"WP{A4}.SET", loopImage.bytes, "Error.  WP{A4}.SET is damaged and was passed over.\n"},
        {"WP{A5}.SET", pastEndImage.bytes, "Error.  WP{A5}.SET is damaged and was passed over.\n"},
        {"WP{A6}.SET", chainOutImage.bytes, "Error.  WP{A6}.SET is damaged and was passed over.\n"},
        {"WP{A7}.SET", Bytes{}, "Error.  WP{A7}.SET is not a WordPerfect SET file.\n"},
    };
    std::string want = kCollectHead;
    for (const Bad& file : bad) {
        dir.write(file.name, file.bytes);
        want += file.message;
    }
    dir.write("WP{ZZ}.SET", goodFile.bytes);
    want += "Default printer for WP{ZZ}.SET is Good\nDone.\n";

    Outcome got = Collect(dir);
    EXPECT_EQ(got.console, want);
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"),
              DatafileRecordBytes("WP{ZZ}.SET", goodFile.offsets[0][1], DefaultPrinterBytes(good)));
    for (const Bad& file : bad) EXPECT_EQ(dir.readBytes(file.name), file.bytes) << file.name;
}

// The name of the piece of a file cut after size bytes.
std::string CutName(std::size_t size) {
    std::string digits = std::to_string(size);
    return "C" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits + ".SET";
}

// A setup file cut at every byte: each piece ends with one line that names it, gives no
// record, and is left as it was; the whole file alone gives a record.
TEST(CollectTest, FileCutAtEveryByte) {
    TempDir dir;
    Printer printer = NamedPrinter("Cut", "CUT.PRS", "QUEUE");
    SetupLayout whole = LayOutSetupFile({{OtherPacket(0x5C, 40), Packet{}}, {DefaultPacket(printer)}});
    whole.bytes.resize(whole.offsets[1][0] + 241);  // the file ends with the packet
    auto piece = [&whole](std::size_t size) {
        return Bytes(whole.bytes.begin(), whole.bytes.begin() + static_cast<std::ptrdiff_t>(size));
    };
    for (std::size_t size = 0; size <= whole.bytes.size(); ++size) dir.write(CutName(size), piece(size));
    Outcome got = Collect(dir);

    std::string want = kCollectHead;
    for (std::size_t size = 0; size < whole.bytes.size(); ++size)
        want += "Error.  " + CutName(size) +
                (size < 16 ? " is not a WordPerfect SET file.\n" : " is damaged and was passed over.\n");
    std::string last = CutName(whole.bytes.size());
    want += "Default printer for " + last + " is Cut\nDone.\n";
    EXPECT_EQ(got.console, want);
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"),
              DatafileRecordBytes(last, whole.offsets[1][0], DefaultPrinterBytes(printer)));
    for (std::size_t size = 0; size < whole.bytes.size(); ++size)
        EXPECT_EQ(dir.readBytes(CutName(size)), piece(size)) << CutName(size);
}

TEST(CollectTest, LowerCaseDatafileIsReplaced) {
    TempDir dir;
    Printer printer = NamedPrinter("Fresh", "F.PRS", "Q");
    SetupLayout file = SimpleSetupFile(printer);
    dir.write("WP{JS}.SET", file.bytes);
    dir.write("usrdef.dat", std::string(258 * 2, 'x'));
    Collect(dir);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"USRDEF.BAK", "USRDEF.LCK", "WP{JS}.SET", "usrdef.dat"}));
    EXPECT_EQ(dir.readBytes("usrdef.dat"),
              DatafileRecordBytes("WP{JS}.SET", file.offsets[0][1], DefaultPrinterBytes(printer)));
}

// The datafile a collection replaces is kept as USRDEF.BAK (found in any letter case, made in
// upper case), replacing an older one; the first collection keeps nothing.
TEST(CollectTest, ReplacedDatafileIsKept) {
    TempDir dir;
    Printer first = NamedPrinter("First", "F.PRS", "Q");
    Printer second = NamedPrinter("Second", "S.PRS", "Q");
    SetupLayout firstFile = SimpleSetupFile(first);
    SetupLayout secondFile = SimpleSetupFile(second);
    const Bytes firstRecord = DatafileRecordBytes("WP{JS}.SET", firstFile.offsets[0][1], DefaultPrinterBytes(first));
    const Bytes secondRecord = DatafileRecordBytes("WP{JS}.SET", secondFile.offsets[0][1], DefaultPrinterBytes(second));

    dir.write("WP{JS}.SET", firstFile.bytes);
    Collect(dir);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"USRDEF.DAT", "USRDEF.LCK", "WP{JS}.SET"}));

    dir.write("WP{JS}.SET", secondFile.bytes);
    Collect(dir);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"USRDEF.BAK", "USRDEF.DAT", "USRDEF.LCK", "WP{JS}.SET"}));
    EXPECT_EQ(dir.readBytes("USRDEF.BAK"), firstRecord);
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"), secondRecord);

    // An older backup in lower case is the one replaced.
    ASSERT_EQ(rename(dir.file("USRDEF.BAK").c_str(), dir.file("usrdef.bak").c_str()), 0);
    dir.write("WP{JS}.SET", firstFile.bytes);
    Collect(dir);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"USRDEF.DAT", "USRDEF.LCK", "WP{JS}.SET", "usrdef.bak"}));
    EXPECT_EQ(dir.readBytes("usrdef.bak"), secondRecord);
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"), firstRecord);
}

// When the previous datafile cannot be kept, it stays in place and the new one is dropped.
TEST(CollectTest, DatafileThatCannotBeKeptIsNotReplaced) {
    TempDir dir;
    dir.write("WP{JS}.SET", SimpleSetupFile(NamedPrinter("P", "P.PRS", "Q")).bytes);
    dir.write("USRDEF.DAT", std::string("old records"));
    dir.mkdir("Usrdef.Bak");
    Outcome got = Collect(dir, {"-c"}, 3);
    EXPECT_EQ(got.console, std::string(kCollectHead) +
                               "Default printer for WP{JS}.SET is P\n"
                               "Error writing USRDEF.DAT Datafile.\n");
    EXPECT_EQ(dir.read("USRDEF.DAT"), std::optional<std::string>("old records"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"USRDEF.DAT", "USRDEF.LCK", "Usrdef.Bak", "WP{JS}.SET"}));
}

// A datafile name taken by a directory: nothing is collected and no setup file is read.
TEST(CollectTest, DatafileThatIsDirectoryCannotBeCreated) {
    TempDir dir;
    dir.write("WP{JS}.SET", SimpleSetupFile(NamedPrinter("P", "P.PRS", "Q")).bytes);
    dir.mkdir("USRDEF.DAT");
    Outcome got = Collect(dir, {"-c"}, 3);
    EXPECT_EQ(got.console, std::string(kCollectHead) + "Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"USRDEF.DAT", "USRDEF.LCK", "WP{JS}.SET"}));
}

TEST(CollectTest, DatafileThatIsSymlinkIsNotFollowed) {
    TempDir dir;
    TempDir elsewhere;
    elsewhere.write("target", std::string("keep"));
    dir.write("WP{JS}.SET", SimpleSetupFile(NamedPrinter("P", "P.PRS", "Q")).bytes);
    dir.symlink(elsewhere.file("target"), "USRDEF.DAT");
    Outcome got = Collect(dir, {"-c"}, 3);
    EXPECT_EQ(got.console, std::string(kCollectHead) + "Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.\n");
    EXPECT_EQ(elsewhere.read("target"), std::optional<std::string>("keep"));
}

// Entries a DOS directory search would not show are not collected.
TEST(CollectTest, OnlyRegularFilesWithDosNamesAreSeen) {
    TempDir dir;
    TempDir elsewhere;
    Printer seen = NamedPrinter("Seen", "S.PRS", "Q");
    SetupLayout seenFile = SimpleSetupFile(seen);
    Bytes other = SimpleSetupFile(NamedPrinter("Hidden", "H.PRS", "Q")).bytes;
    elsewhere.write("LINKED.SET", other);
    dir.write("target.bin", other);

    dir.write("WP{DU}.SET", seenFile.bytes);
    dir.write("wp{du}.set", other);                     // upper-cases like the one before
    dir.symlink(dir.file("target.bin"), "WP{LN}.SET");  // a link, also to a setup file
    dir.symlink(elsewhere.file("LINKED.SET"), "WP{LX}.SET");
    dir.mkdir("X.SET");
    dir.write("TOOLONGNAME.SET", other);
    dir.write(".HIDDEN.SET", other);
    dir.write("A B.SET", other);
    dir.write("A.B.SET", other);
    dir.write("WP{JS}.SETX", other);
    dir.write("WP{JS}.SE", other);
    ASSERT_EQ(mkfifo(dir.file("WP{FI}.SET").c_str(), 0644), 0);  // would block a reader

    Outcome got = Collect(dir);
    EXPECT_EQ(got.console, std::string(kCollectHead) + "Default printer for WP{DU}.SET is Seen\nDone.\n");
    EXPECT_EQ(dir.readBytes("USRDEF.DAT"),
              DatafileRecordBytes("WP{DU}.SET", seenFile.offsets[0][1], DefaultPrinterBytes(seen)));
}

// The new datafile gets the usual permissions, 0666 less the umask, like any file made anew,
// but never lets group or others write, whatever the umask.  One that replaces another keeps
// its permissions, on the same terms (datafile_test.cpp).
TEST(CollectTest, DatafileHasUsualPermissions) {
    for (const mode_t mask : {mode_t{027}, mode_t{077}, mode_t{002}, mode_t{000}, mode_t{022}}) {
        TempDir dir;
        dir.write("WP{JS}.SET", SimpleSetupFile(NamedPrinter("P", "P.PRS", "Q")).bytes);
        mode_t previous = umask(mask);
        Collect(dir);
        umask(previous);
        struct stat info {};
        ASSERT_EQ(stat(dir.file("USRDEF.DAT").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644 & ~mask) << std::oct << mask;
    }
}

TEST(CollectTest, DetailBlockListsEveryField) {
    TempDir dir;
    Printer printer;
    printer.name = "LaserJet III";
    printer.prs = "HPLASIII.PRS";
    printer.font = "Courier 10cpi";
    printer.top = 0x012C;
    printer.bottom = 0x01F5;
    printer.left = 0x00AB;
    printer.right = 0xFFFF;
    printer.flags = 1;
    printer.port = 0x0F;
    printer.serByte = 0x33;
    printer.netFlag = 0x80;
    printer.formNo = 0xFE;
    printer.netPath = "PRINTQ_7";
    printer.auxPath = "F:\\WP51\\AUX";
    printer.date = 0x1A2B;
    printer.time = 0x0C4D;
    dir.write("WP{JS}.SET", SimpleSetupFile(printer).bytes);

    Outcome got = Collect(dir, {"-c", "-d"});
    EXPECT_EQ(got.console, std::string(kCollectHead) +
                               "Default printer for WP{JS}.SET is LaserJet III\n"
                               "Default Printer Information for    WP{JS}.SET\n"
                               "---------------------------------------------\n"
                               "\n"
                               "Printer = LaserJet III\n"
                               "PRS     = HPLASIII.PRS\n"
                               "FontDesc= Courier 10cpi\n"
                               "Min Top = 12c\n"
                               "Min Bot = 1f5\n"
                               "Min Lef = ab\n"
                               "Min Rig = ffff\n"
                               "Port    = f\n"
                               "Ser Byte= 33\n"
                               "Net Flag= 80\n"
                               "Form #  = fe\n"
                               "NetPATH = PRINTQ_7\n"
                               "AuxPATH = F:\\WP51\\AUX\n"
                               "Date    = 1a2b\n"
                               "Time    = c4d\n"
                               "\n"
                               "\n"
                               "Done.\n");
}

}  // namespace
}  // namespace usrdef::testing
