// The inventory's pure parts: what it takes from a file, the table of distinct printers and the
// CSV fields.
#include <gtest/gtest.h>

#include "ops/inventory.h"

#include "support/setup_bytes.h"

namespace usrdef::ops {
namespace {

using testing::Bytes;
using testing::Image;
using testing::Printer;

// One index block: a Selected Printers packet of the entries, then the Default Printer (none
// when default is null).
Bytes FileOf(const std::vector<Printer>& selectable, const Printer* user) {
    // The block counts 3 units of 10 bytes, itself and two slots, so data starts at 16 + 30 = 46.
    // Two selectable printers take 2 * 237 = 474 bytes, which puts the Default Printer at 520 and
    // the end of the image at 761.
    Image image;
    image.fileHeader();
    image.block(16, 0xFFFB, 3, 0);
    const std::uint32_t entries = 46;
    const auto length = static_cast<std::uint32_t>(selectable.size() * 237);
    image.slot(26, 0x5C, length, entries);
    for (std::size_t k = 0; k < selectable.size(); ++k)
        image.putBytes(entries + 237 * k, testing::EntryBytes(selectable[k]));
    // Without a default the block still counts the slot at 36, but nothing is put there. With one,
    // its packet comes last in the image, so dropping the final byte damages exactly that packet.
    if (user) {
        image.slot(36, 0x54, 241, entries + length);
        image.putBytes(entries + length, testing::DefaultPrinterBytes(*user));
    }
    return image.bytes;
}

const Printer kLaser{.name = "Laser", .prs = "LASER.PRS", .netPath = "Q/LASER"};

// The default is compared with the selectable printers by exact text, letter case and kind of
// slash included, while flags are left out. PrinterTable is looser and takes both kinds of
// difference for the same printer.
TEST(InventoryTest, DefaultAmongItsSelectablePrintersIsTheRestoresExactMatch) {
    Printer otherCase = kLaser;
    otherCase.name = "LASER";
    Printer otherQueue = kLaser;
    otherQueue.netPath = "Q\\LASER";
    Printer current = kLaser;
    current.flags = 1;
    const struct {
        const char* what;
        std::vector<Printer> selectable;
        std::string line;  // listed for the file, empty for none
    } cases[] = {
        {"the same texts", {otherCase, kLaser}, ""},
        {"the mark is no part of it", {current}, ""},
        {"another letter case",
         {otherCase},
         "WP{JS}.SET defaults to Laser, which is not among its selectable printers.\n\r"},
        {"\\ for /", {otherQueue}, "WP{JS}.SET defaults to Laser, which is not among its selectable printers.\n\r"},
        {"no selectable printers", {}, "WP{JS}.SET defaults to Laser, which is not among its selectable printers.\n\r"},
    };
    for (const auto& c : cases) {
        const Bytes image = FileOf(c.selectable, &kLaser);
        const FileInventory file = InventoryOf(image, "WP{JS}.SET");
        EXPECT_TRUE(file.used) << c.what;
        EXPECT_EQ(file.outcome.say.text(text::Channel::Listing), c.line) << c.what;
        // A file whose default is missing from its own list is still used. It gives one record for
        // each selectable printer, repeated ones too, and a last one for the default, so two
        // entries give three records.
        ASSERT_EQ(file.records.size(), c.selectable.size() + 1) << c.what;
        EXPECT_TRUE(file.records.back().isDefault) << c.what;
    }
}

TEST(InventoryTest, FileWithoutDefaultOrWithDamageIsSaid) {
    const Bytes none = FileOf({kLaser}, nullptr);
    const FileInventory withoutDefault = InventoryOf(none, "WP{NO}.SET");
    EXPECT_TRUE(withoutDefault.used);
    EXPECT_EQ(withoutDefault.outcome.say.text(text::Channel::Listing), "WP{NO}.SET has no default printer.\n\r");

    Bytes cut = FileOf({kLaser}, &kLaser);
    cut.resize(cut.size() - 1);  // the Default Printer runs past the end
    const FileInventory damaged = InventoryOf(cut, "WP{DA}.SET");
    EXPECT_FALSE(damaged.used);
    // The Laser entry ahead of the cut is intact, but a damaged file hands over no records at all,
    // so the table can't count half a file.
    EXPECT_TRUE(damaged.records.empty());
    EXPECT_EQ(damaged.outcome.say.text(text::Channel::Listing),
              "*** WP{DA}.SET is damaged: a Default Printer packet runs past the end of the file.\n\r");
}

// Laser is the default of the first and third file and selectable in the same two. Its two
// spellings in the first file count once and are shown as first met. Epson is selectable in the
// first two files and the default of the second. Four files are added, but the damaged one is not
// among the 3 counted.
TEST(InventoryTest, TableCountsFilesOnceAndKeepsTheFirstTexts) {
    Printer lower{.name = "laser", .prs = "laser.prs", .netPath = "q\\laser"};
    Printer epson{.name = "Epson", .prs = "EPSON.PRS", .netPath = "Q/EPSON"};
    PrinterTable table;
    const Bytes first = FileOf({kLaser, lower, epson}, &lower);  // lists the laser twice
    table.add(InventoryOf(first, "WP{AA}.SET"));
    const Bytes second = FileOf({epson}, &epson);
    table.add(InventoryOf(second, "WP{BB}.SET"));
    const Bytes third = FileOf({kLaser}, &kLaser);
    table.add(InventoryOf(third, "WP{CC}.SET"));
    Bytes cut = third;
    cut.resize(cut.size() - 1);
    table.add(InventoryOf(cut, "WP{DA}.SET"));  // damaged: counts for nothing
    text::Lines lines;
    // The printers come out by name: Epson precedes Laser although Laser was added first.
    table.list(lines);
    EXPECT_EQ(lines.text(text::Channel::Listing),
              "\n\r"
              "3 setup files, 2 printers:\n\r"
              "Epson\n\r"
              "    EPSON.PRS, Q/EPSON: default for 1, selectable for 2\n\r"
              "Laser\n\r"
              "    LASER.PRS, Q/LASER: default for 2, selectable for 2\n\r");
}

TEST(InventoryTest, TableFindsEachPrinterWhateverPlaceItHadInTheFileBefore) {
    // Files in turn that list the same printers in the same places, in other places, in
    // another spelling and twice.
    Printer lower{.name = "laser", .prs = "laser.prs", .netPath = "q\\laser"};
    Printer epson{.name = "Epson", .prs = "EPSON.PRS", .netPath = "Q/EPSON"};
    Printer ricoh{.name = "Ricoh", .prs = "RICOH.PRS", .netPath = "Q/RICOH"};
    const struct {
        std::vector<Printer> selectable;
        const Printer* user;
    } files[] = {
        {{kLaser, epson}, &kLaser},
        {{kLaser, epson}, &epson},
        {{epson, ricoh, kLaser}, &epson},
        {{lower, lower}, &kLaser},
    };
    // Laser is the default of the first and last file and selectable in all four, the doubled
    // entry of the last file counting once. Epson is the default of the second and third and
    // selectable in the first three. Ricoh is listed once and never the default.
    PrinterTable table;
    for (const auto& f : files) {
        // Each image is gone before the table is listed, so the table can't lean on its bytes for
        // the texts. The repeated name does no harm, as each add counts as another setup file.
        const Bytes image = FileOf(f.selectable, f.user);
        table.add(InventoryOf(image, "WP{AA}.SET"));
    }
    text::Lines lines;
    table.list(lines);
    EXPECT_EQ(lines.text(text::Channel::Listing),
              "\n\r"
              "4 setup files, 3 printers:\n\r"
              "Epson\n\r"
              "    EPSON.PRS, Q/EPSON: default for 2, selectable for 3\n\r"
              "Laser\n\r"
              "    LASER.PRS, Q/LASER: default for 2, selectable for 4\n\r"
              "Ricoh\n\r"
              "    RICOH.PRS, Q/RICOH: default for 0, selectable for 1\n\r");
}

// A spreadsheet may run a field that starts with =, +, - or @ as a formula, so an apostrophe goes
// in front. That comes before quoting, which puts the apostrophe inside the quotes. A leading tab
// is guarded but needs no quotes, a carriage return needs both, and an equals sign further in, as
// in a=b-c, changes nothing.
TEST(InventoryTest, CsvFieldsAreGuardedThenQuoted) {
    const struct {
        std::string text;
        std::string field;
    } cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"=1+2", "'=1+2"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=\"a\",b", "\"'=\"\"a\"\",b\""},
        {"a=b-c", "a=b-c"},
    };
    for (const auto& c : cases) {
        // AddCsvField writes into the string it is given, so each case starts with a new one.
        std::string field;
        AddCsvField(field, c.text);
        EXPECT_EQ(field, c.field) << c.text;
    }
    std::string row;
    // An empty field leaves nothing between its commas, and the row ends in a carriage return and
    // a line feed.
    AddCsvRow(row, {"a", "", "b,c"});
    EXPECT_EQ(row, "a,,\"b,c\"\r\n");
}

}  // namespace
}  // namespace usrdef::ops
