/*
 * Checks the queries that list the setup files whose default printer, queue or .PRS file is the
 * one searched for. Images with one or more Default Printer packets go through the per-file step,
 * and the tests compare the return value and the text on console and printer. A file is walked to
 * its end before anything is said, so it gives a hit line, an error message or nothing, but not a
 * hit and an error together. The normalising of the searched text is checked apart, and a last
 * test runs the whole program from its arguments.
 */
#include <gtest/gtest.h>

#include "ops/query.h"

#include "support/one_file.h"
#include "app/usrdef.h"
#include "support/fake_platform.h"
#include "support/setup_bytes.h"
#include "text/text.h"

namespace usrdef::ops {
namespace {

using testing::Bytes;
using testing::Image;
using testing::Printer;

// A setup file whose one index block lists the given Default Printer packets, in order.
Bytes WithDefaults(const std::vector<Printer>& printers) {
    // The block counts itself, the packet to pass over and the printers, in units of 10 bytes. Two
    // printers make 4 units, so data starts at 16 + 40 = 56. The 4 bytes of the first packet push
    // the records to 60 and 301, and the image ends at 542.
    Image image;
    image.fileHeader();
    auto slots = static_cast<std::uint16_t>(printers.size() + 2);
    image.block(16, 0xFFFB, slots, 0);
    image.slot(26, 0x01, 4, 16u + slots * 10u);  // a packet the queries pass over
    std::size_t data = 16u + slots * 10u + 4u;
    for (std::size_t k = 0; k < printers.size(); ++k) {
        // Slot 26 is taken by the packet to pass over, so printer k has its slot at 36 + 10 * k,
        // with Length at +2 and Offset at +6.
        image.slot(36 + 10 * k, 0x54, 241, static_cast<std::uint32_t>(data));
        image.putBytes(data, testing::DefaultPrinterBytes(printers[k]));
        data += 241;
    }
    return image.bytes;
}

struct Querying : ::testing::Test {
    testing::FakePlatform fake;
    app::Run run{fake.platform};

    // Runs a query on name the way the driver does: searched already upper-cased.
    int Query(QueryKind mode, const std::string& name, const std::string& searched) {
        return testing::QueryFile(run, {text::UpperCased(name), name}, mode, searched);
    }
    // Returns all the console text so far, not just that of this query, and drops the result code.
    // A test that calls it twice would get both texts.
    std::string QueryText(QueryKind mode, const std::string& name, const char* argument) {
        Query(mode, name, text::UpperCased(argument));
        return fake.console.text;
    }
};

TEST_F(Querying, ComparesTheFieldOfTheModeAsTheQueryNormalisesIt) {
    struct Case {
        const char* name;
        QueryKind mode;
        Printer stored;
        const char* argument;  // as typed
        const char* want;      // the console text
    };
    const std::string filled37(37, 'N');  // a name that fills its field without a terminator
    // A queue is compared in upper case with each / turned into \, on the stored side as well as
    // the searched one, and the hit line shows that form. Printer and .PRS names are only
    // upper-cased, so there a slash and a backslash stay different. The whole field has to match:
    // LASER does not find LASER ONE. The 37-letter name has no terminator, so the width of the
    // field has to end it.
    Case cases[] = {
        {"queue with backslashes finds slashes",
         QueryKind::Queue,
         {.netPath = "SYS:/QUEUES/LASER"},
         "sys:\\queues\\laser",
         "File A.SET has SYS:\\QUEUES\\LASER selected as Default Print Queue.\n\r"},
        {"queue as stored",
         QueryKind::Queue,
         {.netPath = "SYS:/QUEUES/LASER"},
         "SYS:/QUEUES/LASER",
         "File A.SET has SYS:\\QUEUES\\LASER selected as Default Print Queue.\n\r"},
        {"stored queue in lower case",
         QueryKind::Queue,
         {.netPath = "sys:\\queues/laser"},
         "SYS:/QUEUES\\LASER",
         "File A.SET has SYS:\\QUEUES\\LASER selected as Default Print Queue.\n\r"},
        {"queue differs", QueryKind::Queue, {.netPath = "SYS:/QUEUES/LASER2"}, "SYS:/QUEUES/LASER", ""},
        {"printer name in any case",
         QueryKind::Printer,
         {.name = "Laser One"},
         "laser ONE",
         "File A.SET has LASER ONE selected as Default Printer.\n\r\r"},
        {"printer slash is not backslash", QueryKind::Printer, {.name = "HP/LASER"}, "HP\\LASER", ""},
        {"printer name that fills its field",
         QueryKind::Printer,
         {.name = filled37},
         filled37.c_str(),
         "File A.SET has NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN selected as Default Printer.\n\r\r"},
        {"printer name is a prefix", QueryKind::Printer, {.name = "LASER ONE"}, "LASER", ""},
        {".PRS in any case",
         QueryKind::Prs,
         {.prs = "hplaser.prs"},
         "HPLaser.PRS",
         "File A.SET has HPLASER.PRS selected as Default .PRS File.\n\r"},
        {".PRS slash is not backslash", QueryKind::Prs, {.prs = "X/Y.PRS"}, "X\\Y.PRS", ""},
        {"the printer query reads no other field",
         QueryKind::Printer,
         {.name = "A", .prs = "B", .netPath = "C"},
         "B",
         ""},
        {"the .PRS query reads no other field", QueryKind::Prs, {.name = "A", .prs = "B", .netPath = "C"}, "C", ""},
        {"the queue query reads no other field", QueryKind::Queue, {.name = "A", .prs = "B", .netPath = "C"}, "A", ""},
    };
    for (const Case& c : cases) {
        // A platform for each case keeps the console texts apart, so an empty text really means
        // that this case gave no hit.
        testing::FakePlatform each;
        app::Run eachRun{each.platform};
        each.directory.files["a.set"] = WithDefaults({c.stored});
        Bytes before = each.directory.files["a.set"];
        // The result is 0 with or without a hit; only the console text tells the two apart.
        EXPECT_EQ(testing::QueryFile(eachRun, {"A.SET", "a.set"}, c.mode, text::UpperCased(c.argument)), 0) << c.name;
        EXPECT_EQ(each.console.text, c.want) << c.name;
        EXPECT_EQ(each.printer.bytes, "") << c.name;
        EXPECT_EQ(each.directory.files["a.set"], before) << c.name << ": the file is never written";
    }
}

TEST(QueryText, IsUpperCasedAndForAQueueBackslashed) {
    EXPECT_EQ(ops::QueryText(QueryKind::Queue, "sys:/queues\\laser"), "SYS:\\QUEUES\\LASER");
    EXPECT_EQ(ops::QueryText(QueryKind::Printer, "hp/laser"), "HP/LASER");
    EXPECT_EQ(ops::QueryText(QueryKind::Prs, "x/y.prs"), "X/Y.PRS");
}

TEST(Query, DecidesFromTheImageAloneAndWritesNothing) {
    const Outcome outcome =
        Query(WithDefaults({{.netPath = "SYS:/QUEUES/LASER"}}), "A.SET", QueryKind::Queue, "sys:/queues/laser");
    EXPECT_EQ(outcome.say.text(text::Channel::Listing),
              "File A.SET has SYS:\\QUEUES\\LASER selected as Default Print Queue.\n\r");
    EXPECT_TRUE(outcome.say.text(text::Channel::Window).empty());
    EXPECT_TRUE(outcome.write.empty());
}

TEST_F(Querying, ListsAFileOnceWhateverPacketMatches) {
    // The first packet doesn't match and doesn't end the search. The second does, and the third
    // adds no second line.
    fake.directory.files["A.SET"] = WithDefaults({{.name = "OTHER"}, {.name = "LASER"}, {.name = "LASER"}});
    EXPECT_EQ(QueryText(QueryKind::Printer, "A.SET", "laser"),
              "File A.SET has LASER selected as Default Printer.\n\r\r");
}

TEST_F(Querying, ReportsOpenFailuresOnTheConsoleEvenToThePrinter) {
    run.printerOutput = true;
    fake.directory.files["ro.set"] = WithDefaults({{.name = "LASER"}});
    fake.directory.readOnly.push_back("ro.set");  // a query opens for update
    Bytes notSetup = WithDefaults({{.name = "LASER"}});
    // Byte 9 lies in the 16-byte file header; with this value the file no longer counts as a setup
    // file.
    notSetup[9] = 0x10;
    fake.directory.files["NOT.SET"] = notSetup;
    std::string searched = "LASER";
    EXPECT_EQ(Query(QueryKind::Printer, "ro.set", searched), -1);
    EXPECT_EQ(Query(QueryKind::Printer, "NOT.SET", searched), -1);
    EXPECT_EQ(Query(QueryKind::Printer, "GONE.SET", searched), -1);
    EXPECT_EQ(fake.console.text,
              "Error opening file RO.SET.\n\r"
              "Error.  NOT.SET is not a WordPerfect SET file.\n\r"
              "Error opening file GONE.SET.\n\r");
    EXPECT_EQ(fake.printer.bytes, "");
}

// A damaged file gives no hit line, even when its matching packet comes before the damage.
TEST_F(Querying, PassesOverADamagedFileWithoutAHitLine) {
    struct Case {
        const char* name;
        std::size_t at;  // a 32-bit value written here
        std::uint32_t value;
        std::size_t cut = 0;  // bytes cut off the end
    };
    // With two printers the slots are at 26, 36 and 46, so 46 + 2 is the Length of OTHER. A Length
    // of 240 is one byte less than a record. The last case leaves Length at 241 and cuts one byte
    // off the end instead. The chain cases overwrite the block's link at 16 + 6: 16 leads back to
    // the block itself, 90000 far beyond the 542 bytes.
    Case cases[] = {
        {"chain loops", 16 + 6, 16},
        {"chain leaves the file", 16 + 6, 90000},
        {"second packet too short", 46 + 2, 240},
        {"second packet past the end", 46 + 2, 241, 1},
    };
    for (const Case& c : cases) {
        testing::FakePlatform each;
        app::Run eachRun{each.platform};
        Image file{WithDefaults({{.name = "LASER"}, {.name = "OTHER"}})};
        file.put32(c.at, c.value);
        file.bytes.resize(file.bytes.size() - c.cut);
        each.directory.files["D.SET"] = file.bytes;
        // LASER comes first and is intact in all four cases, so a hit printed as soon as it was
        // found would show here.
        EXPECT_EQ(testing::QueryFile(eachRun, {"D.SET", "D.SET"}, QueryKind::Printer, "LASER"), -1) << c.name;
        EXPECT_EQ(each.console.text, "Error.  D.SET is damaged and was passed over.\n\r") << c.name;
    }
}

// A Default Printer packet whose Length says more than a record is read as one record.
TEST_F(Querying, ReadsALongDefaultPrinterPacketAsOneRecord) {
    Image image{WithDefaults({{.name = "LASER"}})};
    // 0x100F1 is 65777, far more than the 291 bytes of the file. The packet is still accepted,
    // because only the 241 bytes of one record from its offset have to be there.
    image.put32(36 + 2, 0x100F1);
    fake.directory.files["A.SET"] = image.bytes;
    EXPECT_EQ(QueryText(QueryKind::Printer, "A.SET", "LASER"),
              "File A.SET has LASER selected as Default Printer.\n\r\r");
}

// Cut a file at every byte: each query ends with a hit line or one message, and never more.
TEST_F(Querying, EveryCutOfAFileEndsWithOneLine) {
    Bytes whole =
        WithDefaults({{.name = "OTHER", .netPath = "Q"}, {.name = "LASER", .prs = "L.PRS", .netPath = "Q/1"}});
    // The loop stops before the full size, so each cut takes at least the last byte of the second
    // packet. That is why -1 is expected throughout, although the searched printer is in the file.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        for (QueryKind mode : {QueryKind::Printer, QueryKind::Queue, QueryKind::Prs}) {
            testing::FakePlatform each;
            app::Run eachRun{each.platform};
            each.directory.files["C.SET"] = Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            // Each text belongs to the second printer, the one that every cut damages.
            std::string searched = mode == QueryKind::Printer ? "LASER" : mode == QueryKind::Prs ? "L.PRS" : "Q/1";
            EXPECT_EQ(testing::QueryFile(eachRun, {"C.SET", "C.SET"}, mode, searched), -1) << size;
            const std::string& text = each.console.text;
            EXPECT_TRUE(text == "Error.  C.SET is damaged and was passed over.\n\r" ||
                        text == "Error.  C.SET is not a WordPerfect SET file.\n\r")
                << size << ": " << text;
        }
    }
}

// The driver's part: hit lines to the printer with a closing form feed, headings on screen.
TEST(QueryRun, SendsHitLinesToThePrinterAndEndsThePage) {
    testing::FakePlatform fake;
    fake.directory.files["a.set"] = WithDefaults({{.netPath = "SYS:/QUEUES/LASER"}});
    fake.directory.files["B.SET"] = WithDefaults({{.netPath = "SYS:/QUEUES/OTHER"}});
    fake.directory.files["C.SET"] = WithDefaults({{.netPath = "sys:\\queues\\laser"}});
    // This file has the searched queue too, but the program passes it by, so the printer output
    // below has no line for it.
    fake.directory.files["WP{WP}.SET"] = WithDefaults({{.netPath = "SYS:/QUEUES/LASER"}});
    std::vector<std::string> args{"usrdef", "-L", "-Q", "sys:/queues/laser"};
    EXPECT_EQ(app::Main(args, fake.platform), 0);
    std::string console = testing::Lines(fake.console.text);
    // The heading shows the argument upper-cased with its slashes as typed, while the hit lines
    // show backslashes.
    EXPECT_TRUE(
        console.ends_with("Sending output to LPT1:\n\n"
                          "'Q' Option:\n\n"
                          "List of all .SET files defaulting to QUEUE SYS:/QUEUES/LASER\n\n"
                          "Done.\n"))
        << console;
    // The files come in name order, and a single form feed follows the last line, not one for each
    // file.
    EXPECT_EQ(fake.printer.bytes,
              "File A.SET has SYS:\\QUEUES\\LASER selected as Default Print Queue.\n\r"
              "File C.SET has SYS:\\QUEUES\\LASER selected as Default Print Queue.\n\r"
              "\r\f");
}

}  // namespace
}  // namespace usrdef::ops
