// The inventory (letter i) end to end: the listing of a small network, the CSV read back, the
// files it refuses to write, and printer output.
#include <map>

#include "e2e.h"

namespace usrdef::testing {
namespace {

const Printer kLaser{.name = "HP LaserJet III", .prs = "HPLASIII.PRS", .flags = 1, .netPath = "SYS:/QUEUES/LASER"};
// The same printer as another user's file stores it.
const Printer kLaserOtherCase{.name = "hp laserjet iii", .prs = "hplasiii.prs", .netPath = "sys:\\queues\\laser"};
const Printer kEpson{.name = "Epson FX-80", .prs = "EPFX80.PRS", .netPath = "SYS:/QUEUES/EPSON"};
const Printer kOld{.name = "Old Printer", .prs = "OLD.PRS", .netPath = "SYS:/QUEUES/OLD"};
// Names a user could plant to break the CSV or make a formula of it.
const Printer kComma{.name = "Bad, \"quoted\"", .prs = "BAD.PRS", .flags = 1, .netPath = "Q,1"};
const Printer kFormula{.name = "=HYPERLINK(\"x\")", .prs = "@SUM.PRS", .netPath = "-2+3"};

Packet Selectable(std::initializer_list<Printer> printers) {
    Bytes data;
    for (const Printer& printer : printers) {
        const Bytes entry = EntryBytes(printer);
        data.insert(data.end(), entry.begin(), entry.end());
    }
    return Packet{kSelectedPrintersPacket, data, {}};
}

// A network of every case the listing names, with the records of its CSV.
struct Network {
    std::vector<std::vector<std::string>> rows;  // file, record, name, prs, queue, current
};

void AddRows(Network& network, const std::string& file, const std::vector<std::pair<const Printer*, bool>>& records) {
    for (const auto& [printer, isDefault] : records)
        network.rows.push_back({file, isDefault ? "default" : "selectable", printer->name, printer->prs,
                                printer->netPath,
                                isDefault             ? ""
                                : printer->flags == 1 ? "yes"
                                                      : "no"});
}

Network WriteNetwork(const TempDir& dir) {
    Network network;
    dir.write("WP{AA}.SET", LayOutSetupFile({{Selectable({kLaser, kEpson}), DefaultPacket(kLaser)}}).bytes);
    AddRows(network, "WP{AA}.SET", {{&kLaser, false}, {&kEpson, false}, {&kLaser, true}});
    // Stored in other letter cases, "\" for "/": the same printer.
    dir.write("wp{bb}.set", LayOutSetupFile({{DefaultPacket(kLaserOtherCase)}, {Selectable({kLaserOtherCase})}}).bytes);
    AddRows(network, "WP{BB}.SET", {{&kLaserOtherCase, true}, {&kLaserOtherCase, false}});
    dir.write("WP{CC}.SET", LayOutSetupFile({{Selectable({kEpson})}}).bytes);
    AddRows(network, "WP{CC}.SET", {{&kEpson, false}});
    dir.write("WP{DD}.SET", LayOutSetupFile({{Selectable({kLaser}), DefaultPacket(kOld)}}).bytes);
    AddRows(network, "WP{DD}.SET", {{&kLaser, false}, {&kOld, true}});
    // Its Selected Printers packet claims two entries where the file holds one.
    dir.write("WP{EE}.SET", LayOutSetupFile({{Packet{kSelectedPrintersPacket, EntryBytes(kEpson), 2 * 237}}}).bytes);
    dir.write("WP{FF}.SET", LayOutSetupFile({{DefaultPacket(kComma), Selectable({kComma, kFormula})}}).bytes);
    AddRows(network, "WP{FF}.SET", {{&kComma, true}, {&kComma, false}, {&kFormula, false}});
    dir.write("WP{NS}.SET", std::string("not a setup file"));
    dir.write("WP{WP}.SET", LayOutSetupFile({{DefaultPacket(kLaser), Selectable({kEpson, kLaser})}}).bytes);
    AddRows(network, "WP{WP}.SET", {{&kLaser, true}, {&kEpson, false}, {&kLaser, false}});
    return network;
}

constexpr const char* kFileLines =
    "WP{CC}.SET has no default printer.\n"
    "WP{DD}.SET defaults to Old Printer, which is not among its selectable printers.\n"
    "*** WP{EE}.SET is damaged: a Selected Printers packet runs past the end of the file.\n";

constexpr const char* kTable =
    "\n"
    "6 setup files, 5 printers:\n"
    "=HYPERLINK(\"x\")\n"
    "    @SUM.PRS, -2+3: default for 0, selectable for 1\n"
    "Bad, \"quoted\"\n"
    "    BAD.PRS, Q,1: default for 1, selectable for 1\n"
    "Epson FX-80\n"
    "    EPFX80.PRS, SYS:/QUEUES/EPSON: default for 0, selectable for 3\n"
    "HP LaserJet III\n"
    "    HPLASIII.PRS, SYS:/QUEUES/LASER: default for 3, selectable for 4\n"
    "Old Printer\n"
    "    OLD.PRS, SYS:/QUEUES/OLD: default for 1, selectable for 0\n";

// RFC 4180 read back: every row ends in CR LF; a field in double quotes holds anything, its
// double quotes doubled.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '"') {
            for (++at; at < text.size(); ++at) {
                if (text[at] != '"') {
                    field += text[at];
                } else if (at + 1 < text.size() && text[at + 1] == '"') {
                    field += '"';
                    ++at;
                } else {
                    break;
                }
            }
            ++at;  // the closing quote
        }
        while (at < text.size() && text[at] != ',' && text[at] != '\r') {
            EXPECT_NE(text[at], '"') << "a bare double quote at " << at;
            EXPECT_NE(text[at], '\n') << "a bare LF at " << at;
            field += text[at++];
        }
        row.push_back(std::move(field));
        field.clear();
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        EXPECT_EQ(text.compare(at, 2, "\r\n"), 0) << "a row not ended by CR LF at " << at;
        at += 2;
        rows.push_back(std::move(row));
        row.clear();
    }
    return rows;
}

TEST(InventoryTest, ListsEveryPrinterOnceAndWritesEveryRecord) {
    TempDir dir;
    Network network = WriteNetwork(dir);
    ProcessResult run = RunUsrdef(dir, {"-i", "out.csv"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out), std::string("Inventory Option:\n\n") + kFileLines +
                                        "Error.  WP{NS}.SET is not a WordPerfect SET file.\n" + kTable + "Done.\n");
    const std::optional<std::string> csv = dir.read("out.csv");
    ASSERT_TRUE(csv);
    std::vector<std::vector<std::string>> rows = ParseCsv(*csv);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), (std::vector<std::string>{"file", "record", "name", "prs", "queue", "current"}));
    rows.erase(rows.begin());
    // A field that starts like a formula is read back with its apostrophe.
    for (auto& row : network.rows)
        for (std::string& field : row)
            if (!field.empty() && std::string("=+-@").find(field[0]) != std::string::npos) field = "'" + field;
    EXPECT_EQ(rows, network.rows);
    EXPECT_EQ(csv->find("\xEF\xBB\xBF"), std::string::npos) << "no byte-order mark";
    // Nothing else was made or changed: no temporary file is left.
    EXPECT_EQ(dir.entries().size(), 8u + 1u) << "the setup files and the CSV";
}

TEST(InventoryTest, PrinterGetsTheListingAndTheConsoleTheRest) {
    TempDir dir;
    WriteNetwork(dir);
    ProcessResult run = RunUsrdef(dir, {"-il"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out),
              "Sending output to LPT1:\n\n"
              "Inventory Option:\n\n"
              "Error.  WP{NS}.SET is not a WordPerfect SET file.\n"
              "Done.\n");
    std::string printed = std::string(kFileLines) + kTable;
    std::string dos;
    for (const char c : printed) dos += c == '\n' ? std::string("\n\r") : std::string(1, c);
    EXPECT_EQ(dir.read(kPrinterFile).value_or(""), dos + "\r\f");
}

TEST(InventoryTest, EachCsvRowHasItsOwnRecordsTexts) {
    // Files in turn whose records stand in the same places and differ from the file before in
    // one text only, or in its letter case (the same printer, spelled otherwise), or in the mark.
    const Printer base{.name = "Laser", .prs = "LASER.PRS", .netPath = "Q/LASER"};
    Printer name = base, prs = base, queue = base, otherCase = base, current = base;
    name.name = "Laser 2";
    prs.prs = "LASER2.PRS";
    queue.netPath = "Q/LASER2";
    otherCase.name = "LASER";
    current.flags = 1;
    const Printer* files[] = {&base, &name, &base, &prs, &base, &queue, &base, &otherCase, &base, &current, &base};
    TempDir dir;
    Network network;
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const std::string file = "WP{" + std::to_string(10 + i) + "}.SET";
        dir.write(file, LayOutSetupFile({{Selectable({*files[i]}), DefaultPacket(*files[i])}}).bytes);
        AddRows(network, file, {{files[i], false}, {files[i], true}});
    }
    ProcessResult run = RunUsrdef(dir, {"-i", "out.csv"});
    EXPECT_EQ(run.exitStatus, 0);
    std::vector<std::vector<std::string>> rows = ParseCsv(dir.read("out.csv").value_or(""));
    ASSERT_FALSE(rows.empty());
    rows.erase(rows.begin());
    EXPECT_EQ(rows, network.rows);
}

TEST(InventoryTest, CsvTextIsUtf8OfTheCodePage) {
    const struct {
        std::optional<std::string> codePage;
        std::string name;  // byte 0x9D, as the CSV shows it
    } cases[] = {{std::nullopt, "Y\u00a5"}, {"437", "Y\u00a5"}, {"850", "Y\u00d8"}};
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(Printer{.name = "Y\x9d", .prs = "\x9d.PRS"})}}).bytes);
        ProcessResult run = RunUsrdef(dir, {"/I", "out.csv"}, std::nullopt, {{"USRDEF_CODEPAGE", c.codePage}});
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        EXPECT_EQ(dir.read("out.csv").value_or(""), "file,record,name,prs,queue,current\r\nWP{JS}.SET,default," +
                                                        c.name + "," + c.name.substr(1) + ".PRS,,\r\n")
            << c.codePage.value_or("unset");
    }
}

TEST(InventoryTest, RefusesFilesItMustNotWriteAndWritesNothing) {
    TempDir elsewhere;
    elsewhere.write("target.csv", std::string("kept"));
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {"wp{aa}.set", "it is a setup file"},
        {"WP{ZZ}.SET", "it is a setup file"},  // none yet: a user's next one
        {"usrdef.dat", "it is one of usrdef's own files"},
        {"./Usrdef.Und", "it is one of usrdef's own files"},
        {"sub/../USRDEF.CHG", "it is one of usrdef's own files"},
        {"sub", "not a regular file"},
        {"link.csv", "not a regular file"},
        {"linked/target.csv", "Not a directory"},
        {"missing/out.csv", "No such file or directory"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteNetwork(dir);
        dir.mkdir("sub");
        dir.symlink(elsewhere.file("target.csv"), "link.csv");
        dir.symlink(elsewhere.path(), "linked");
        const std::vector<std::string> before = dir.entries();
        ProcessResult run = RunUsrdef(dir, {"-i", c.file});
        EXPECT_EQ(run.exitStatus, 3) << c.file;
        EXPECT_EQ(AfterBanner(run.out),
                  "Inventory Option:\n\nCannot write " + c.file + ": " + c.reason + "; nothing was written.\n")
            << c.file;
        std::vector<std::string> after = dir.entries();
        std::erase(after, kPrinterFile);
        EXPECT_EQ(after, before) << c.file;
        EXPECT_EQ(elsewhere.read("target.csv"), std::optional<std::string>("kept")) << c.file;
        EXPECT_EQ(elsewhere.entries().size(), 1u) << c.file;
    }
    // The same directory by an absolute path is this directory too.
    TempDir dir;
    WriteNetwork(dir);
    const Bytes setup = *dir.readBytes("WP{AA}.SET");
    ProcessResult run = RunUsrdef(dir, {"-i", dir.file("WP{AA}.SET")});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(dir.readBytes("WP{AA}.SET"), setup);
}

TEST(InventoryTest, ReplacesAnOlderFileElsewhereWhole) {
    TempDir dir;
    TempDir elsewhere;
    WriteNetwork(dir);
    elsewhere.write("out.csv", std::string("older"));
    ProcessResult run = RunUsrdef(dir, {"-l", "-i", elsewhere.file("out.csv")});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(elsewhere.read("out.csv").value_or("").rfind("file,record,name,prs,queue,current\r\nWP{AA}.SET,", 0), 0u);
    EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{"out.csv"});
}

TEST(InventoryTest, LaterModeLetterReplacesItAndArgumentsAreChecked) {
    TempDir dir;
    WriteNetwork(dir);
    // A switch after the letter is no file name: a later mode letter replaces the inventory.
    ProcessResult report = RunUsrdef(dir, {"-i", "-r"});
    EXPECT_EQ(report.exitStatus, 0);
    EXPECT_EQ(AfterBanner(report.out).rfind("Report Option:", 0), 0u);
    EXPECT_FALSE(dir.exists("-r"));
    // A file name anywhere but last, right after the letter, is help.
    ProcessResult extra = RunUsrdef(dir, {"-i", "out.csv", "more"});
    EXPECT_EQ(extra.exitStatus, 1);
    EXPECT_FALSE(dir.exists("out.csv"));
}

}  // namespace
}  // namespace usrdef::testing
