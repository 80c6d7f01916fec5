/*
 * Checks how one setup file becomes one datafile record: which Default Printer packet is taken,
 * what is said about it, and on which device. Setup files are built in memory as byte images, put
 * into a fake directory and run through the per-file step. The tests then read the return value,
 * the console or printer text and the datafile bytes. An unusable file gives -1 and a message,
 * while a file without a default printer is no failure. The last test calls the operation directly
 * on bytes, with no platform behind it.
 */
#include "ops/collect.h"

#include <gtest/gtest.h>

#include "support/one_file.h"
#include "support/fake_platform.h"
#include "support/setup_bytes.h"
#include "text/text.h"

namespace usrdef::ops {
namespace {

using testing::Bytes;
using testing::Image;

// A setup file whose Default Printer packet sits in the second index block.
Image TwoBlockFile(const testing::Printer& printer) {
    // The block at 16 counts 3 units of 10 bytes, itself included, so its slots are at 26 and 36.
    // Its link leads to the block at 200, whose single slot at 210 names a 241-byte packet at 300.
    // That packet ends the image at 541 bytes. Tests that patch or cut the image rely on these
    // positions.
    Image image;
    image.fileHeader();
    image.block(16, 0xFFFB, 3, 200);
    image.slot(26, 0x5C, 237, 60);
    image.slot(36, 0xFFFF, 241, 500);
    image.putBytes(60, testing::EntryBytes({.name = "OTHER"}));
    image.block(200, 0xFFFB, 2, 0);
    image.slot(210, 0x54, 241, 300);
    image.putBytes(300, testing::DefaultPrinterBytes(printer));
    return image;
}

// Collects through the program's per-file step, into a datafile of the fake directory.
struct Collecting : ::testing::Test {
    // The order of these members matters: run is built on fake.platform and the writer on
    // fake.directory, so fake has to come first. Destruction runs the other way, so the writer
    // goes before its directory.
    testing::FakePlatform fake;
    app::Run run{fake.platform};
    std::unique_ptr<store::DatafileWriter> datafile = store::DatafileWriter::Create(fake.directory).value_or(nullptr);

    // The step takes two names: the upper-cased one shows in messages and in the record, the one
    // as given finds the file.
    int Collect(const std::string& name) {
        return testing::CollectFile(run, {text::UpperCased(name), name}, datafile.get());
    }
    // Indexing creates a missing entry, so a file that was never written and an empty one both
    // read as no bytes.
    Bytes Written() { return fake.directory.files[".new-USRDEF.DAT"]; }
};

TEST_F(Collecting, WritesTheRecordAndTheCollectionLine) {
    testing::Printer printer{.name = "HP LaserJet III",
                             .prs = "HPLASIII.PRS",
                             .netPath = "SYS:/QUEUES/LASER",
                             .date = 0x1234,
                             .time = 0x5678};
    Image file = TwoBlockFile(printer);
    file.put8(300 + 20, 0x77);  // a byte after the name's terminator travels with the record
    fake.directory.files["wp{js}.set"] = file.bytes;

    EXPECT_EQ(Collect("wp{js}.set"), 0);
    // The packet is expected whole, bytes 300 to 540, so leftovers inside its fields reach the
    // datafile unchanged.
    Bytes packet(file.bytes.begin() + 300, file.bytes.begin() + 541);
    EXPECT_EQ(Written(), testing::DatafileRecordBytes("WP{JS}.SET", 300, packet));
    EXPECT_EQ(fake.console.text, "Default printer for WP{JS}.SET is HP LaserJet III\n\r");
    EXPECT_EQ(fake.directory.files["wp{js}.set"], file.bytes);
}

TEST_F(Collecting, TakesTheFirstDefaultPrinterOfTheWalk) {
    Image file = TwoBlockFile({.name = "SECOND"});
    // Slot 36 was a deleted packet and now names one at 600, behind SECOND at 300. Index order
    // decides, not position in the file, so FIRST is taken.
    file.slot(36, 0x54, 241, 600);  // listed in the first block
    file.putBytes(600, testing::DefaultPrinterBytes({.name = "FIRST"}));
    fake.directory.files["A.SET"] = file.bytes;
    EXPECT_EQ(Collect("A.SET"), 0);
    EXPECT_EQ(fake.console.text, "Default printer for A.SET is FIRST\n\r");
    // One record is 258 bytes, the 241-byte packet and 17 more; a second record would make it 516.
    EXPECT_EQ(Written().size(), 258u);
}

TEST_F(Collecting, ListsTheDetailBlockOnThePrinterWhenAsked) {
    run.detailListing = true;
    run.printerOutput = true;
    // Numbers are listed in lower-case hex without leading zeros, 0x1A as 1a and 0x300 as 300. The
    // flags value gets no line in this listing.
    fake.directory.files["B.SET"] = TwoBlockFile({.name = "Epson FX-80",
                                                  .prs = "EPFX80.PRS",
                                                  .font = "Pica 10cpi",
                                                  .top = 0x1A,
                                                  .bottom = 2,
                                                  .left = 0x300,
                                                  .right = 0,
                                                  .flags = 1,
                                                  .port = 0xC,
                                                  .serByte = 0xFF,
                                                  .netFlag = 1,
                                                  .formNo = 9,
                                                  .netPath = "SYS:\\QUEUES\\EPSON",
                                                  .auxPath = "AUX",
                                                  .date = 0xBEEF,
                                                  .time = 7})
                                        .bytes;
    EXPECT_EQ(Collect("B.SET"), 0);
    EXPECT_EQ(fake.console.text, "");
    EXPECT_EQ(fake.printer.bytes,
              "Default printer for B.SET is Epson FX-80\n\r"
              "Default Printer Information for         B.SET\n\r"
              "---------------------------------------------\n\r\n"
              "Printer = Epson FX-80\n\r"
              "PRS     = EPFX80.PRS\n\r"
              "FontDesc= Pica 10cpi\n\r"
              "Min Top = 1a\n\r"
              "Min Bot = 2\n\r"
              "Min Lef = 300\n\r"
              "Min Rig = 0\n\r"
              "Port    = c\n\r"
              "Ser Byte= ff\n\r"
              "Net Flag= 1\n\r"
              "Form #  = 9\n\r"
              "NetPATH = SYS:\\QUEUES\\EPSON\n\r"
              "AuxPATH = AUX\n\r"
              "Date    = beef\n\r"
              "Time    = 7\n\r"
              "\n\r\n");
}

TEST_F(Collecting, ReportsFilesItCannotUseAndWritesNoRecordForThem) {
    Image noDefault;
    // The only slot is an empty packet of another type, so the walk ends normally with nothing
    // found, which gives 0.
    noDefault.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x5C, 0, 0);
    Image notSetup = TwoBlockFile({.name = "X"});
    notSetup.put8(9, 0x10);
    Image loop = TwoBlockFile({.name = "X"});
    loop.put32(22, 16);  // the first block links to itself before the packet is reached
    Image cutPacket = TwoBlockFile({.name = "X"});
    // One byte less than the 541 that the packet at 300 needs.
    cutPacket.bytes.resize(540);
    Image shortPacket = TwoBlockFile({.name = "X"});
    // 212 is the Length field of the slot at 210, and 240 is one less than a record.
    shortPacket.put32(212, 240);

    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        const char* message;
    };
    // T.SET has 15 bytes, one fewer than the 16-byte file header.
    Case cases[] = {
        {"N.SET", noDefault.bytes, 0, "No default printer data found in N.SET\n\r"},
        {"H.SET", notSetup.bytes, -1, "Error.  H.SET is not a WordPerfect SET file.\n\r"},
        {"T.SET", Bytes(15, 0x11), -1, "Error.  T.SET is not a WordPerfect SET file.\n\r"},
        {"L.SET", loop.bytes, -1, "Error.  L.SET is damaged and was passed over.\n\r"},
        {"C.SET", cutPacket.bytes, -1, "Error.  C.SET is damaged and was passed over.\n\r"},
        {"S.SET", shortPacket.bytes, -1, "Error.  S.SET is damaged and was passed over.\n\r"},
    };
    for (const Case& c : cases) {
        // The cases share one console, so the message of the case before has to go.
        fake.console.text.clear();
        fake.directory.files[c.name] = c.bytes;
        EXPECT_EQ(Collect(c.name), c.result) << c.name;
        EXPECT_EQ(fake.console.text, c.message) << c.name;
        EXPECT_EQ(fake.directory.files[c.name], c.bytes) << c.name;
    }
    EXPECT_TRUE(Written().empty());
}

TEST_F(Collecting, ReportsOpenAndReadFailuresOnTheConsoleEvenWithPrinterOutput) {
    run.printerOutput = true;
    fake.directory.files["R.SET"] = TwoBlockFile({.name = "X"}).bytes;
    // The file is there, but collecting does not open it for reading only, so a read-only file
    // already fails at the open.
    fake.directory.readOnly.push_back("R.SET");
    EXPECT_EQ(Collect("R.SET"), -1);
    EXPECT_EQ(Collect("GONE.SET"), -1);
    fake.directory.files["F.SET"] = TwoBlockFile({.name = "X"}).bytes;
    fake.directory.faults.push_back({"read", 1, "F.SET"});
    EXPECT_EQ(Collect("F.SET"), -1);
    EXPECT_EQ(fake.console.text,
              "Error opening file R.SET.\n\r"
              "Error opening file GONE.SET.\n\r"
              "Error reading file F.SET.\n\r");
    EXPECT_EQ(fake.printer.bytes, "");
}

TEST_F(Collecting, MarksAFailedDatafileWrite) {
    fake.directory.files["W.SET"] = TwoBlockFile({.name = "X"}).bytes;
    fake.directory.faults.push_back({"write", 1, ".new-USRDEF.DAT"});
    // The step still returns 0 when the record can't be written. The writer remembers the failure,
    // so a caller has to ask failed().
    EXPECT_EQ(Collect("W.SET"), 0);
    EXPECT_TRUE(datafile->failed());
}

TEST(Collect, DecidesFromTheImageAlone) {
    Image file = TwoBlockFile({.name = "PURE"});
    // Outside the fixture this name means the operation itself, which hands back the record and
    // the text and leaves storing them to its caller.
    Collected collected = Collect(file.bytes, "P.SET", false);
    ASSERT_TRUE(collected.record);
    EXPECT_EQ(collected.record->PacketOffset, 300u);
    EXPECT_EQ(collected.record->fileName(), "P.SET");
    EXPECT_EQ(collected.outcome.say.text(text::Channel::Listing), "Default printer for P.SET is PURE\n\r");
    EXPECT_TRUE(collected.outcome.write.empty());
}

}  // namespace
}  // namespace usrdef::ops
