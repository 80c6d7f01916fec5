/*
 * Checks the report that lists a setup file's index blocks, packet descriptors, printer records
 * and hex dumps. Most tests build an image, run it through the fixture and compare exact text,
 * since layout and line ends are part of the result. The fixture also runs the operation directly
 * on the same bytes and demands the same listing. A damaged file still gets a report, up to the
 * damage, with one line naming it and the closing end mark. A file without a valid header gets
 * only an error message. The last tests cover a whole program run and the names of packet types.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "ops/report.h"

#include "support/one_file.h"
#include "app/usrdef.h"
#include "support/fake_platform.h"
#include "support/setup_bytes.h"
#include "text/text.h"

namespace usrdef::ops {
namespace {

using testing::Bytes;
using testing::Image;

// Descriptors cuts this off again by its length, 7 characters: two control characters and the five
// of the mark.
constexpr const char* kEnd = "\n\r<EOF>";

// n bytes counting up from first.
Bytes Counting(std::size_t n, std::uint8_t first = 0) {
    Bytes bytes(n);
    // The sum is cut to 8 bits, so a run that passes 0xFF goes on from 0. The runs used here end
    // at 0xFA or earlier.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

struct Reporting : ::testing::Test {
    testing::FakePlatform fake;
    app::Run run{fake.platform};

    // The report of one file, from the console window, through the program's step; it is the
    // operation's listing and nothing else.
    std::string Report(const Bytes& file, const std::string& name = "A.SET") {
        // The fixture may report more than once in a test, so the text of the report before has to
        // go first.
        fake.console.text.clear();
        fake.directory.files[name] = file;
        // A damaged file gives 0 as well: the damage is part of the report, not a failure of the
        // step. Only files that get a report can go through this method.
        EXPECT_EQ(testing::ReportFile(run, {text::UpperCased(name), name}), 0);
        EXPECT_EQ(fake.directory.files[name], file);
        // Calling the operation on the bytes alone has to give the same text, which shows that the
        // step around it adds nothing to the console.
        const Outcome outcome = ops::Report(file, text::UpperCased(name), false);
        EXPECT_EQ(outcome.say.text(text::Channel::Listing), fake.console.text);
        EXPECT_TRUE(outcome.write.empty());
        return fake.console.text;
    }
    // The part of a one-block report after the block's heading, without the "<EOF>" line.
    std::string Descriptors(const Bytes& file) {
        std::string text = Report(file);
        // This finds the first such heading. With two blocks, the second block's heading would
        // stay in the result.
        std::size_t start = text.find("     -------------------\n\n\r");
        EXPECT_NE(start, std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(kEnd)) << text;
        // Both expectations above let the test go on, so the full text is returned here; otherwise
        // the arithmetic below would run on a missing position.
        if (start == std::string::npos || !text.ends_with(kEnd)) return text;
        // 27 is the length of the heading line: 5 spaces, 19 dashes and 3 line-end characters.
        start += 27;
        return text.substr(start, text.size() - start - 7);
    }
};

// Two index blocks with every kind of descriptor, checked line by line.
TEST_F(Reporting, ListsBlocksDescriptorsRecordsAndDumps) {
    // The first block counts 5 units, itself and four slots, so its size is 50 bytes, shown as
    // 0032h, and data starts at 66. The three dump bytes end at 69, and the 241-byte record from
    // there ends at 310, where the second block starts. That block has one slot, and its data
    // starts at 330.
    Image image;
    image.fileHeader();
    image.block(16, 0xFFFB, 5, 310);
    image.slot(26, 0xFFFF, 241, 0x1234);  // points past the end: never read
    image.slot(36, 0x0000, 0, 0);
    image.slot(46, 0x1C, 3, 66);
    image.slot(56, 0x54, 241, 69);
    image.putBytes(66, {0x01, 0xA2, 0xFF});
    // The values show each number format: margins are listed as signed decimals, so 0xFFFF reads
    // -1, while flags and port are hex without leading zeros. The font text is listed as bytes.
    // The queue and the date are set but have no line in this report.
    image.putBytes(69, testing::DefaultPrinterBytes({.name = "Laser One",
                                                     .prs = "LASER.PRS",
                                                     .font = "Cou",
                                                     .top = 0xFFFF,
                                                     .bottom = 300,
                                                     .left = 0,
                                                     .right = 0x7FFF,
                                                     .flags = 1,
                                                     .port = 0xAB,
                                                     .netPath = "Q",
                                                     .date = 9}));
    // A block type other than 0xFFFB is listed like the rest; here the chain ends because the link
    // is 0.
    image.block(310, 0x0001, 2, 0);
    // 500 bytes hold two entries of 237 and leave 26 over. The entries lie at 330 and 567, the
    // remainder at 804.
    image.slot(320, 0x5C, 500, 330);
    image.putBytes(330, testing::EntryBytes({.name = "First", .prs = "1.PRS", .top = 1, .port = 0x0C}));
    image.putBytes(567, testing::EntryBytes({.name = "Second", .prs = "2.PRS", .font = "\x80\x7F", .flags = 0x10}));
    image.putBytes(804, Bytes(26, 0xEE));  // the remainder of less than an entry

    // The remainder of 26 bytes 0xEE leaves no trace in the text, neither as a dump nor as damage.
    EXPECT_EQ(Report(image.bytes),
              "\rPrefix Layout for        A.SET\n\r"
              "==============================\n\n\r"
              "Special Header 01\n\r"
              "------------------\n\n\r"
              "Packet Type: FFFBh\n\r"
              "Indexes:     0005h\n\r"
              "Block Size:  0032h\n\r"
              "Current Pos: 0010h\n\r"
              "Next Header: 0136h\n\n\r"
              "     Packet Descriptions\n\r"
              "     -------------------\n\n\r"
              "     1.  Packet Type: FFFFh [Deleted Packet]\n\r"
              "         Length:      00F1h\n\r"
              "         Offset:      1234h\n\n\r"
              "     2.  Packet Type: 0000h [Not Used]\n\r"
              "         Length:      0000h\n\r"
              "         Offset:      0000h\n\n\r"
              "     3.  Packet Type: 001Ch [Screen Attribute Packet]\n\r"
              "         Length:      0003h\n\r"
              "         Offset:      0042h\n\n\r"
              "01 A2 FF \n\n\r"
              "     4.  Packet Type: 0054h [Default Printer]\n\r"
              "         Length:      00F1h\n\r"
              "         Offset:      0045h\n\n\r"
              "Name         = Laser One\n\r"
              "PRSName      = LASER.PRS\n\r"
              "FontDesc     = 43 6F 75 \n\r"
              "TopMarg      = -1\n\r"
              "BotMarg      = 300\n\r"
              "LefMarg      = 0\n\r"
              "RihMarg      = 32767\n\r"
              "Flags        = 1\n\r"
              "Port         = AB\n\n\r"
              "Special Header 02\n\r"
              "------------------\n\n\r"
              "Packet Type: 0001h\n\r"
              "Indexes:     0002h\n\r"
              "Block Size:  0014h\n\r"
              "Current Pos: 0136h\n\r"
              "Next Header: 0000h\n\n\r"
              "     Packet Descriptions\n\r"
              "     -------------------\n\n\r"
              "     1.  Packet Type: 005Ch [Selected Printers]\n\r"
              "         Length:      01F4h\n\r"
              "         Offset:      014Ah\n\n\r"
              "Name         = First\n\r"
              "PRSName      = 1.PRS\n\r"
              "FontDesc     = \n\r"
              "TopMarg      = 1\n\r"
              "BotMarg      = 0\n\r"
              "LefMarg      = 0\n\r"
              "RihMarg      = 0\n\r"
              "Flags        = 0\n\r"
              "Port         = C\n\n\r"
              "Name         = Second\n\r"
              "PRSName      = 2.PRS\n\r"
              "FontDesc     = 80 7F \n\r"
              "TopMarg      = 0\n\r"
              "BotMarg      = 0\n\r"
              "LefMarg      = 0\n\r"
              "RihMarg      = 0\n\r"
              "Flags        = 10\n\r"
              "Port         = 0\n\n\r"
              "\n\r<EOF>");
    // Without printer output nothing may reach the printer.
    EXPECT_EQ(fake.printer.bytes, "");
}

// A line ends after its twentieth byte and the packet ends with one more line end and an empty
// line. Exactly 20 bytes therefore give a full line followed by an empty one, and no bytes give
// only the closing line ends.
TEST_F(Reporting, DumpsOtherPacketsTwentyBytesToALine) {
    struct Case {
        const char* name;
        std::uint32_t length;
        const char* dump;
    };
    Case cases[] = {
        {"45 bytes", 45,
         "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 \n\r"
         "14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27 \n\r"
         "28 29 2A 2B 2C \n\n\r"},
        {"20 bytes", 20, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 \n\r\n\n\r"},
        {"no bytes", 0, "\n\n\r"},
    };
    for (const Case& c : cases) {
        Image image;
        // A block of 2 units ends at 16 + 20 = 36, which is where the packet starts and what the
        // descriptor shows as 0024h.
        image.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x7777, c.length, 36);
        image.putBytes(36, Counting(c.length)).put8(36 + c.length, 0xEE);  // not part of the packet
        char descriptor[200];
        std::snprintf(descriptor, sizeof descriptor,
                      "     1.  Packet Type: 7777h [Unknown Packet Type]\n\r"
                      "         Length:      %04Xh\n\r"
                      "         Offset:      0024h\n\n\r",
                      c.length);
        EXPECT_EQ(Descriptors(image.bytes), std::string(descriptor) + c.dump) << c.name;
    }
}

// The dump buffer holds 8000 bytes; the rest of a longer packet is counted.
TEST_F(Reporting, CountsTheBytesOfALongPacketThatAreNotShown) {
    Image image;
    // Length promises 8001 bytes but the file holds 8000 of them. Only bytes that are shown have
    // to exist, so this is no damage.
    image.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x01, 8001, 36);
    image.putBytes(36, Bytes(8000, 0xAB));  // the last byte is not in the file and not read
    std::string text = Descriptors(image.bytes);
    std::string line;
    for (int i = 0; i < 20; ++i) line += "AB ";
    line += "\n\r";
    std::string dump;
    // 400 lines of 20 bytes make the 8000 that fit the buffer.
    for (int i = 0; i < 400; ++i) dump += line;
    // The first empty line in this text closes the descriptor, so the dump starts right behind it.
    // The count of hidden bytes comes before the usual closing line ends.
    EXPECT_EQ(text.substr(text.find("\n\n\r") + 3), dump + "(1 bytes not shown)\n\r\n\n\r");
}

// Positions, lengths and offsets of 64 KiB or more show their low 16 bits; a Default Printer
// packet is one record whatever its Length.
TEST_F(Reporting, ShowsLargeValuesByTheirLow16Bits) {
    Image image;
    image.fileHeader().block(16, 0xFFFB, 3, 0x10010);
    // The descriptor shows 0005h and 2345h. A deleted packet is not read, so these values may
    // point anywhere.
    image.slot(26, 0xFFFF, 0x10005, 0x12345);
    // 0x100F1 shows as 00F1h, and one record is read from 46, listed as 002Eh.
    image.slot(36, 0x54, 0x100F1, 46);
    image.putBytes(46, testing::DefaultPrinterBytes({.name = "BIG"}));
    // This block is at 65552, which is listed as 0010h just like the first one at 16. The walk has
    // to compare full positions, or it would take this link for a loop.
    image.block(0x10010, 0xFFFB, 2, 0).slot(0x1001A, 0x5E, 2, 0x10024);
    // The two bytes are reached only by the full offset. Its low 16 bits, 0x0024, would lead into
    // the first block's slots.
    image.putBytes(0x10024, {0x5A, 0xA5});
    std::string text = Report(image.bytes);
    for (const char* want :
         {"Next Header: 0010h\n\n\r", "         Length:      0005h\n\r         Offset:      2345h\n\n\r",
          "         Length:      00F1h\n\r         Offset:      002Eh\n\n\rName         = BIG\n\r",
          "Special Header 02\n\r------------------\n\n\rPacket Type: FFFBh\n\rIndexes:     0002h\n\r"
          "Block Size:  0014h\n\rCurrent Pos: 0010h\n\rNext Header: 0000h\n\n\r",
          "     1.  Packet Type: 005Eh [Aux. Path Names]\n\r         Length:      0002h\n\r"
          "         Offset:      0024h\n\n\r5A A5 \n\n\r\n\r<EOF>"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\nin\n" << text;
}

TEST_F(Reporting, EndsAfterABlockOfTypeZeroAndNumbersEachBlocksDescriptors) {
    Image image;
    image.fileHeader();
    image.block(16, 0xFFFB, 2, 36).slot(26, 0x0000, 0, 0);
    // A block of type 0 is listed with its descriptors and then ends the chain, whatever its link
    // says. Its two slots follow from the count of 3, so it ends at 66, where the unreached block
    // starts.
    image.block(36, 0x0000, 3, 66).slot(46, 0xFFFF, 7, 0).slot(56, 0x0000, 0, 0);
    image.block(66, 0xFFFB, 2, 0).slot(76, 0x0000, 0, 0);  // never reached
    std::string text = Report(image.bytes);
    EXPECT_NE(text.find("Special Header 02\n\r------------------\n\n\rPacket Type: 0000h\n\r"), std::string::npos);
    EXPECT_EQ(text.find("Special Header 03"), std::string::npos) << text;
    // The descriptors of the second block are numbered from 1 again, and the report closes right
    // after them.
    EXPECT_TRUE(
        text.ends_with("     1.  Packet Type: FFFFh [Deleted Packet]\n\r"
                       "         Length:      0007h\n\r"
                       "         Offset:      0000h\n\n\r"
                       "     2.  Packet Type: 0000h [Not Used]\n\r"
                       "         Length:      0000h\n\r"
                       "         Offset:      0000h\n\n\r"
                       "\n\r<EOF>"))
        << text;
}

TEST_F(Reporting, ListsFontDescriptionsUpToTheirTerminatorOrAllTwentySevenBytes) {
    struct Case {
        const char* name;
        Bytes font;  // the 27 bytes of the field
        const char* want;
    };
    // The bytes run from 0xE0 to 0xFA without a zero, so only the width of the field ends the
    // list. Going further would take in the top margin.
    Bytes full = Counting(27, 0xE0);
    Bytes leadingNul = Counting(27, 0x41);
    // The nonzero bytes after the zero have to stay out of the list.
    leadingNul[0] = 0;
    Case cases[] = {
        {"starts with a terminator", leadingNul, "FontDesc     = \n\r"},
        {"no terminator", full,
         "FontDesc     = E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA \n\r"},
    };
    for (const Case& c : cases) {
        Image image;
        image.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x54, 241, 36);
        image.putBytes(36, testing::DefaultPrinterBytes({.name = "P"}));
        // The font field starts 50 bytes into the record, after 37 bytes of name and 13 of .PRS
        // name. It is written over the finished record because the case needs control of all 27
        // bytes.
        image.putBytes(36 + 50, c.font);
        std::string text = Report(image.bytes);
        EXPECT_NE(text.find(std::string("PRSName      = \n\r") + c.want + "TopMarg      = 0\n\r"), std::string::npos)
            << c.name << "\n"
            << text;
    }
}

// What can be read is listed in order, then one line says what is wrong; the file still ends.
TEST_F(Reporting, ListsADamagedFileUpToTheDamage) {
    struct Case {
        const char* name;
        void (*damage)(Image&);
        const char* tail;  // the end of the report
    };
    // The undamaged file is 522 bytes long. Cut to 400, it still has the first entry, 46 to 282,
    // which is listed, but not the whole second one from 283. A Default Printer at 400 would need
    // 641 bytes. Losing the last byte leaves the dump at 520 incomplete, so its descriptor appears
    // without any bytes. An empty packet at 9000 reads nothing and is no damage. A broken link is
    // reported only after the block's own packets. A slot count of 0 can't be right, since the
    // count includes the block's own 10 bytes.
    Case cases[] = {
        {"chain loops", [](Image& f) { f.put32(16 + 6, 16); },
         "Port         = 0\n\n\r"
         "     2.  Packet Type: 0055h [Misc.]\n\r"
         "         Length:      0002h\n\r"
         "         Offset:      0208h\n\n\r"
         "5A A5 \n\n\r"
         "*** A.SET is damaged: the index chain loops.\n\r\n\r<EOF>"},
        {"chain leaves the file", [](Image& f) { f.put32(16 + 6, 9000); },
         "5A A5 \n\n\r"
         "*** A.SET is damaged: the index chain points past the end of the file.\n\r\n\r<EOF>"},
        {"second entry cut off", [](Image& f) { f.bytes.resize(400); },
         "         Offset:      002Eh\n\n\r"
         "Name         = ONE\n\rPRSName      = \n\rFontDesc     = \n\r"
         "TopMarg      = 0\n\rBotMarg      = 0\n\rLefMarg      = 0\n\rRihMarg      = 0\n\rFlags        = 0\n\r"
         "Port         = 0\n\n\r"
         "*** A.SET is damaged: a Selected Printers entry runs past the end of the file.\n\r\n\r<EOF>"},
        {"dump cut off", [](Image& f) { f.bytes.pop_back(); },
         "Port         = 0\n\n\r"
         "     2.  Packet Type: 0055h [Misc.]\n\r"
         "         Length:      0002h\n\r"
         "         Offset:      0208h\n\n\r"
         "*** A.SET is damaged: a packet runs past the end of the file.\n\r\n\r<EOF>"},
        {"Default Printer past the end", [](Image& f) { f.slot(26, 0x54, 474, 400); },
         "     -------------------\n\n\r"
         "     1.  Packet Type: 0054h [Default Printer]\n\r"
         "         Length:      01DAh\n\r"
         "         Offset:      0190h\n\n\r"
         "*** A.SET is damaged: a Default Printer packet runs past the end of the file.\n\r\n\r<EOF>"},
        {"no damage: an empty packet past the end", [](Image& f) { f.slot(36, 0x55, 0, 9000); },
         "         Length:      0000h\n\r"
         "         Offset:      2328h\n\n\r"
         "\n\n\r\n\r<EOF>"},
        {"no slots", [](Image& f) { f.put16(16 + 2, 0); },
         "Indexes:     0000h\n\r"
         "Block Size:  001Eh\n\r"
         "Current Pos: 0010h\n\r"
         "Next Header: 0000h\n\n\r"
         "     Packet Descriptions\n\r"
         "     -------------------\n\n\r"
         "*** A.SET is damaged: an index block has no slots.\n\r\n\r<EOF>"},
    };
    for (const Case& c : cases) {
        // One block: a Selected Printers packet of two entries, then two bytes to dump.
        Image file;
        file.fileHeader().block(16, 0xFFFB, 3, 0);
        // The entries take 2 * 237 = 474 bytes from 46, so the dump packet follows directly at
        // 520.
        file.slot(26, 0x5C, 474, 46).slot(36, 0x55, 2, 520);
        file.putBytes(46, testing::EntryBytes({.name = "ONE"})).putBytes(283, testing::EntryBytes({.name = "TWO"}));
        file.putBytes(520, {0x5A, 0xA5});
        // The damage is done to a finished image, so each case differs from the good file in one
        // place only.
        c.damage(file);
        std::string text = Report(file.bytes);
        EXPECT_TRUE(text.ends_with(c.tail)) << c.name << "\n" << text;
        // The first and the last mark have to be the same one. In the case without damage neither
        // search finds any, which is equal too.
        EXPECT_EQ(text.find("*** "), text.rfind("*** ")) << c.name << ": one damage line";
    }
}

// Cut a file at every byte: each report ends with its "<EOF>" line, and names the damage
// unless the cut took only bytes the report does not read.
TEST_F(Reporting, EveryCutOfAFileEndsItsReport) {
    Image image;
    image.fileHeader().block(16, 0xFFFB, 4, 100);
    // The packets follow each other without a gap: 60 + 257 = 317, 317 + 241 = 558, and 21 more
    // bytes end the file at 579. The first has 20 bytes left over after its entry, and the dump
    // takes one full line and one byte.
    image.slot(26, 0x5C, 237 + 20, 60).slot(36, 0x54, 241, 317).slot(46, 0x02, 21, 558);
    image.putBytes(60, testing::EntryBytes({.name = "E", .font = "F"}));
    image.putBytes(317, testing::DefaultPrinterBytes({.name = "D", .font = "F"}));
    image.putBytes(558, Counting(21));
    // The block at 100 lies within the bytes of the entry at 60, so it has to be written after the
    // entry or it would be overwritten.
    image.block(100, 0, 2, 700).slot(110, 0xFFFF, 10, 0);  // the last block; 700 is never read
    const Bytes whole = image.bytes;
    const std::string full = Report(whole);
    // The whole file must be free of damage, or the loop below could pass without the cuts having
    // caused anything.
    ASSERT_EQ(full.find("damaged"), std::string::npos) << full;
    for (std::size_t size = 0; size < whole.size(); ++size) {
        testing::FakePlatform each;
        app::Run eachRun{each.platform};
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        each.directory.files["A.SET"] = cut;
        int result = testing::ReportFile(eachRun, {"A.SET", "A.SET"});
        const std::string& text = each.console.text;
        // Fewer than 16 bytes can't hold the file header, so the file is refused before any report
        // starts. At exactly 16 the header is complete and the report starts, but the first block
        // is already missing.
        if (size < 16) {
            EXPECT_EQ(result, -1) << size;
            EXPECT_EQ(text, "Error.  A.SET is not a WordPerfect SET file.\n\r") << size;
            continue;
        }
        EXPECT_EQ(result, 0) << size;
        EXPECT_TRUE(text.starts_with("\rPrefix Layout for        A.SET\n\r")) << size;
        // The full stop ends the damage line, so nothing is listed between that line and the end
        // mark. As the last byte of the file belongs to a dump, even the shortest cut is noticed.
        EXPECT_TRUE(text.ends_with(".\n\r\n\r<EOF>")) << size << "\n" << text;
        EXPECT_NE(text.find("*** A.SET is damaged: "), std::string::npos) << size << "\n" << text;
    }
}

// The report mode with printer output: each file's report goes to the printer ended by a
// form feed, a damaged one too; the heading, "Done." and the errors stay on screen.
TEST(ReportRun, PrintsEachFileEndedByAFormFeed) {
    testing::FakePlatform fake;
    auto& files = fake.directory.files;
    // A count of 1 is the block alone with no slots. Unlike a count of 0 this is valid, and its
    // report has headings but no descriptors.
    Image empty;
    empty.fileHeader().block(16, 0x0002, 1, 0);
    files["a.set"] = empty.bytes;
    Image loops;
    // The link of 16 points back at the block itself, so the chain loops at its first step.
    loops.fileHeader().block(16, 0xFFFB, 1, 16);
    files["B.SET"] = loops.bytes;
    files["C.SET"] = empty.bytes;
    fake.directory.readOnly.push_back("C.SET");  // the report only reads
    // With 10 bytes the header is incomplete, so this file gives a message and no page.
    files["D.SET"] = Bytes(10, 0x11);
    // The program passes this file by, so it shows up neither on the printer nor among the errors.
    files["WP{WP}.SET"] = empty.bytes;
    fake.directory.faults.push_back({"open", 1, "E.SET"});
    files["E.SET"] = empty.bytes;

    // One argument carries both letters, the report and the printer output.
    std::vector<std::string> args{"usrdef", "/rl"};
    // The run ends with 0 although two of its files failed; their messages on the console are the
    // only sign.
    EXPECT_EQ(app::Main(args, fake.platform), 0);
    std::string console = testing::Lines(fake.console.text);
    EXPECT_TRUE(
        console.ends_with("Sending output to LPT1:\n\n"
                          "Report Option:\n\n"
                          "Error.  D.SET is not a WordPerfect SET file.\n"
                          "Error opening set file E.SET.\n"
                          "Done.\n"))
        << console;
    // The name comes in already padded to 12 characters, which together with the 18 before it
    // matches the 30 equal signs. The damage text also chooses the block type, because only the
    // looping file was built with 0xFFFB.
    auto report = [](const char* name, const char* next, const char* damage) {
        return std::string("\rPrefix Layout for ") + name +
               "\n\r"
               "==============================\n\n\r"
               "Special Header 01\n\r"
               "------------------\n\n\r"
               "Packet Type: " +
               (damage ? "FFFB" : "0002") +
               "h\n\r"
               "Indexes:     0001h\n\r"
               "Block Size:  000Ah\n\r"
               "Current Pos: 0010h\n\r"
               "Next Header: " +
               next +
               "h\n\n\r"
               "     Packet Descriptions\n\r"
               "     -------------------\n\n\r" +
               (damage ? damage : "") + "\n\r<EOF>\r\f";
    };
    // Each report closes with its own carriage return and form feed, so every file starts a new
    // page. The read-only C.SET is among them, since a report does not need to write.
    EXPECT_EQ(fake.printer.bytes,
              report("       A.SET", "0000", nullptr) +
                  report("       B.SET", "0010", "*** B.SET is damaged: the index chain loops.\n\r") +
                  report("       C.SET", "0000", nullptr));
}

TEST(PacketTypeName, TakesTheSpecialTypesFirstThenTheFirstRowOfTheTable) {
    struct Case {
        std::uint16_t type;
        const char* label;
    };
    // 0x1A, 0x1C and 0x30 share one label, and 0x31 just behind them is unknown. 0x0154 has the
    // low byte of a Default Printer but is unknown as well, so all 16 bits have to be compared.
    // 0xFFFB, the type used for index blocks in these files, has no name as a packet type.
    Case cases[] = {
        {0x0000, "Not Used"},
        {0xFFFF, "Deleted Packet"},
        {0x1A, "Screen Attribute Packet"},
        {0x1C, "Screen Attribute Packet"},
        {0x30, "Screen Attribute Packet"},
        {0x01, "Reserved"},
        {0x02, "Ptr Font Name"},
        {0x03, "PS Table List"},
        {0x04, "Font List"},
        {0x05, "Reserved"},
        {0x06, "Font String Pool"},
        {0x10, "Dict/Thes Path"},
        {0x11, "Monitor Attr."},
        {0x12, "Misc."},
        {0x13, "CTRL/ALT Key Mapping"},
        {0x14, "Doc. Initial Codes"},
        {0x15, "Reserved"},
        {0x16, "Reserved"},
        {0x17, "Misc."},
        {0x18, "Reserved"},
        {0x19, "Reserved"},
        {0x50, "Reserved"},
        {0x51, "Monitor Attrib."},
        {0x52, "Misc"},
        {0x53, "CTRL/ALT Key Mapping"},
        {0x54, "Default Printer"},
        {0x55, "Misc."},
        {0x56, "Print Options"},
        {0x57, "Font List"},
        {0x58, "License #"},
        {0x59, "Font String Pool"},
        {0x5A, "Doc. Initial Codes"},
        {0x5B, "Reserved"},
        {0x5C, "Selected Printers"},
        {0x5D, "PS Table List"},
        {0x5E, "Aux. Path Names"},
        {0x07, "Unknown Packet Type"},
        {0x0F, "Unknown Packet Type"},
        {0x31, "Unknown Packet Type"},
        {0x4F, "Unknown Packet Type"},
        {0x5F, "Unknown Packet Type"},
        {0x0154, "Unknown Packet Type"},
        {0xFFFB, "Unknown Packet Type"},
    };
    // The labels are compared as C strings by content, and a failure shows the type in hex as it
    // is written in the table.
    for (const Case& c : cases) EXPECT_STREQ(PacketTypeName(c.type), c.label) << std::hex << c.type;
}

}  // namespace
}  // namespace usrdef::ops
