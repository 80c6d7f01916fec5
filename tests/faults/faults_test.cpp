// Every per-file operation with one failed read (or one that finds the file cut short, or runs
// out of memory), size, write or close at each step it takes, through the one edit applier: the operation ends with a
// line naming the file, and the file is left untouched or in a state a restore or change already accepts; never a
// record half old and half new, a mark set before the old mark is cleared, a descriptor pointing at a record not yet
// written, or a block linked before it is whole.  Then a full disk and a setup file that went away.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/one_file.h"
#include "app/usrdef.h"
#include "ops/change.h"
#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef {
namespace {

using testing::Bytes;
using testing::FakePlatform;
using testing::Image;
using testing::Printer;

const Printer kSaved{.name = "LASER",
                     .prs = "LASER.PRS",
                     .font = "Courier",
                     .top = 300,
                     .port = 8,
                     .netPath = "SYS:/QUEUES/LASER",
                     .date = 0x1A8F,
                     .time = 0x6C20};
const Printer kOther{.name = "EPSON", .prs = "EPSON.PRS", .flags = 1, .port = 9, .netPath = "SYS:/QUEUES/EPSON"};

constexpr std::size_t kEntries = 100;  // two selectable printers
constexpr std::size_t kSecondEntry = 337;
constexpr std::size_t kRecordAt = 574;  // the Default Printer, or a deleted packet
constexpr std::size_t kEnd = 815;       // the end of the file

enum class Shape { InPlace, Reclaim, Append };

// Selected Printers (the saved printer, unmarked, then another one, marked) and, by shape, a
// Default Printer packet, a deleted packet of 241 bytes listed before them, or neither.
Bytes SetupFile(Shape shape) {
    Image image;
    image.fileHeader().block(16, 0xFFFB, 4, 0);
    image.slot(36, 0x5C, 474, kEntries).slot(46, 0, 0, 0);
    image.putBytes(kEntries, testing::EntryBytes(kSaved)).putBytes(kSecondEntry, testing::EntryBytes(kOther));
    if (shape == Shape::InPlace)
        image.slot(26, 0x54, 241, kRecordAt).putBytes(kRecordAt, testing::DefaultPrinterBytes(kOther));
    if (shape == Shape::Reclaim) image.slot(26, 0xFFFF, 241, kRecordAt).putBytes(kRecordAt, Bytes(241, 0xDD));
    if (shape == Shape::Append) image.slot(26, 0, 0, 0).putBytes(kRecordAt, Bytes(241, 0xDD));
    return image.bytes;
}

// A part of the file that must be written whole or not at all, and the part that must be
// whole before it may be written.
struct Unit {
    const char* name;
    std::size_t start, length;
    int needs = -1;  // index of another unit
};

// The size and the read of a whole file are taken before anything is written, so every kind
// of call is counted on the file.
const char* const kKinds[] = {"read", "size", "write", "close"};
using How = testing::Fault::How;

struct Operation {
    const char* name;
    Bytes file;
    std::vector<Unit> units;
    bool writes;
    std::function<int(app::Run&)> call;
};

int Restore(app::Run& run) {
    const testing::Bytes saved = testing::DefaultPrinterBytes(kSaved);
    return testing::RestoreFile(run, {"A.SET", "A.SET"}, *format::ByteView(saved).record<format::DefaultPrinter>(0));
}

const std::vector<ops::ChangeLine> kLines = ops::ParseChangeFile("P,LASER,NEW NAME,NEWQ\nS,EPSON.PRS,E.PRS\n");

std::vector<Operation> Operations() {
    const Unit mark{"the new mark", kEntries, 237, 1};
    const Unit clear{"the old mark cleared", kSecondEntry, 237};
    std::vector<Operation> ops;
    ops.push_back({"restore in place",
                   SetupFile(Shape::InPlace),
                   {mark, clear, {"the record", kRecordAt, 241, 0}},
                   true,
                   Restore});
    ops.push_back({"restore into a deleted packet",
                   SetupFile(Shape::Reclaim),
                   {mark, clear, {"the record", kRecordAt, 241, 0}, {"the retyped descriptor", 26, 2, 2}},
                   true,
                   Restore});
    // The appended block, its record and its descriptor's offset, then the link to it.
    ops.push_back({"restore by appending",
                   SetupFile(Shape::Append),
                   {mark, clear, {"the appended block", kEnd, 291, 0}, {"the link", 22, 4, 2}},
                   true,
                   Restore});
    ops.push_back(
        {"change",
         SetupFile(Shape::InPlace),
         {{"the first entry", kEntries, 237}, {"the second entry", kSecondEntry, 237}, {"the record", kRecordAt, 241}},
         true,
         [](app::Run& run) {
             return testing::ChangeFile(run, {"A.SET", "A.SET"}, kLines);
         }});
    ops.push_back({"printer query", SetupFile(Shape::InPlace), {}, false, [](app::Run& run) {
                       return testing::QueryFile(run, {"A.SET", "A.SET"}, ops::QueryKind::Printer, "EPSON");
                   }});
    ops.push_back({"report", SetupFile(Shape::InPlace), {}, false, [](app::Run& run) {
                       return testing::ReportFile(run, {"A.SET", "A.SET"});
                   }});
    return ops;
}

// True when bytes [start, start + length) of `after` are all those of `want`.
bool Same(const Bytes& after, const Bytes& want, std::size_t start, std::size_t length) {
    if (after.size() < start + length || want.size() < start + length) return false;
    const auto from = static_cast<std::ptrdiff_t>(start), to = static_cast<std::ptrdiff_t>(start + length);
    return std::equal(after.begin() + from, after.begin() + to, want.begin() + from);
}

TEST(Faults, EveryFailedCallOfEveryOperationEndsItAndLeavesTheFileAccepted) {
    for (const Operation& op : Operations()) {
        FakePlatform clean;
        app::Run cleanRun(clean.platform);
        clean.directory.files["A.SET"] = op.file;
        // The last read before the first write looks at the file once more, as it was decided on.
        int readsBeforeWrite = 0;
        clean.directory.onWrite = [&clean, &readsBeforeWrite](const std::string& name) {
            if (name == "A.SET" && readsBeforeWrite == 0) readsBeforeWrite = clean.directory.counts["read:A.SET"];
        };
        const int cleanResult = op.call(cleanRun);
        const Bytes done = clean.directory.files["A.SET"];
        const std::string cleanText = clean.console.text + clean.printer.bytes;
        ASSERT_EQ(cleanResult, 0) << op.name << ": " << cleanText;
        ASSERT_EQ(done != op.file, op.writes) << op.name;

        for (const char* kind : kKinds) {
            for (How how : {How::Fails, How::EndOfFile, How::OutOfMemory}) {
                if (how != How::Fails && std::string(kind) != "read") continue;
                const int calls = clean.directory.counts[std::string(kind) + ":A.SET"];
                for (int nth = 1; nth <= calls; ++nth) {
                    SCOPED_TRACE(std::string(op.name) + ": " + kind + " " + std::to_string(nth) + " how " +
                                 std::to_string(static_cast<int>(how)));
                    FakePlatform fake;
                    app::Run run(fake.platform);
                    fake.directory.files["A.SET"] = op.file;
                    fake.directory.faults.push_back({kind, nth, "A.SET", -1, how});
                    const int result = op.call(run);
                    const Bytes& after = fake.directory.files["A.SET"];
                    const std::string& console = fake.console.text;
                    const bool closeAfterReading = !op.writes && std::string(kind) == "close";

                    if (how == How::EndOfFile && std::string(kind) == "read" && nth == readsBeforeWrite) {
                        // Found cut short just before its first write, the file has changed since
                        // it was decided on: it is read again and decided on what it holds then
                        // (here what it held all along).
                        EXPECT_EQ(result, 0) << console;
                        EXPECT_EQ(after, done);
                        continue;
                    }
                    if (closeAfterReading) {
                        // Nothing was written that a failed close could lose: the listing is whole.
                        EXPECT_EQ(fake.console.text + fake.printer.bytes, cleanText);
                        EXPECT_EQ(after, op.file);
                        continue;
                    }
                    EXPECT_EQ(result, -1);
                    EXPECT_NE(console.find("A.SET"), std::string::npos) << console;
                    if (!op.writes) {
                        EXPECT_EQ(after, op.file);
                        EXPECT_EQ(fake.printer.bytes, "");
                        EXPECT_EQ(console.find("has EPSON"), std::string::npos) << console;
                        continue;
                    }

                    // Outside the units nothing changed; a unit is old or new, whole; a new unit
                    // only after the one it needs.
                    std::vector<bool> isNew(op.units.size());
                    Bytes rest = after;
                    rest.resize(std::max(after.size(), op.file.size()));
                    for (std::size_t u = 0; u < op.units.size(); ++u) {
                        const Unit& unit = op.units[u];
                        bool old = unit.start >= op.file.size() ? after.size() <= unit.start
                                                                : Same(after, op.file, unit.start, unit.length);
                        isNew[u] = Same(after, done, unit.start, unit.length);
                        if (unit.start >= op.file.size() && !isNew[u] && !old) {
                            // An append cut short: what is there is the block's start, its
                            // descriptor not yet pointing at the record.
                            Bytes partial = done;
                            for (std::size_t i = kEnd + 16; i < kEnd + 20; ++i) partial[i] = 0;
                            old = after.size() < done.size() && Same(after, partial, kEnd, after.size() - kEnd);
                            old = old || (after.size() == done.size() && Same(after, partial, kEnd, 291));
                        }
                        EXPECT_TRUE(old || isNew[u]) << unit.name << " is written in part";
                        for (std::size_t i = unit.start; i < unit.start + unit.length && i < rest.size(); ++i)
                            rest[i] = i < op.file.size() ? op.file[i] : 0;
                    }
                    Bytes original = op.file;
                    original.resize(rest.size());
                    EXPECT_EQ(rest, original) << "bytes outside the records changed";
                    for (std::size_t u = 0; u < op.units.size(); ++u) {
                        const Unit& unit = op.units[u];
                        if (isNew[u] && unit.needs >= 0 && !(isNew[static_cast<std::size_t>(unit.needs)]))
                            ADD_FAILURE() << unit.name << " was written before "
                                          << op.units[static_cast<std::size_t>(unit.needs)].name;
                    }
                }
            }
        }
    }
}

// A disk on which every write fails: the collection keeps the previous datafile and says so,
// and a restore and a change pass leave every file as it was, each file named: the undo file
// cannot be written, so no setup file is, and the run ends with status 3.  With the undo file
// written, every write of the setup files failing gives their own lines.
TEST(Faults, AFullDiskChangesNothingAndSaysSo) {
    for (const char* setupFilesOnly : {"", "setup files only"}) {
        auto fullDisk = [setupFilesOnly](FakePlatform& fake) {
            for (int n = 1; n <= 50; ++n) {
                if (*setupFilesOnly) {
                    fake.directory.faults.push_back({"write", n, "A.SET"});
                    fake.directory.faults.push_back({"write", n, "B.SET"});
                } else {
                    fake.directory.faults.push_back({"write", n});
                }
            }
        };
        const bool undo = *setupFilesOnly;
        auto run = [](FakePlatform& fake, std::vector<std::string> args) {
            args.insert(args.begin(), "usrdef");
            return app::Main(args, fake.platform);
        };

        FakePlatform collect;
        collect.directory.files = {{"A.SET", SetupFile(Shape::InPlace)}, {"USRDEF.DAT", Bytes(258, 0x11)}};
        fullDisk(collect);
        if (!undo) {
            EXPECT_EQ(run(collect, {"-c"}), 3);
            EXPECT_TRUE(testing::Lines(collect.console.text).ends_with("Error writing USRDEF.DAT Datafile.\n"))
                << collect.console.text;
            EXPECT_EQ(collect.directory.files["USRDEF.DAT"], Bytes(258, 0x11));
            EXPECT_EQ(collect.directory.files.size(), 2u);
        }

        FakePlatform set;
        const Bytes record = testing::DatafileRecordBytes("A.SET", 0, testing::DefaultPrinterBytes(kSaved));
        Bytes datafile = record;
        Bytes second = testing::DatafileRecordBytes("B.SET", 0, testing::DefaultPrinterBytes(kSaved));
        datafile.insert(datafile.end(), second.begin(), second.end());
        set.directory.files = {
            {"A.SET", SetupFile(Shape::InPlace)}, {"B.SET", SetupFile(Shape::Append)}, {"USRDEF.DAT", datafile}};
        fullDisk(set);
        EXPECT_EQ(run(set, {"-s"}), undo ? 0 : 3);
        std::string console = testing::Lines(set.console.text);
        for (const char* file : {"A.SET", "B.SET"}) {
            const std::string line = undo ? "Error updating Selected Printers in " + std::string(file) + "\n"
                                          : "Error writing USRDEF.UND; " + std::string(file) + " was not changed.\n";
            EXPECT_NE(console.find(line), std::string::npos) << console;
        }
        EXPECT_TRUE(console.ends_with("Done.\n")) << console;
        EXPECT_EQ(set.directory.files["A.SET"], SetupFile(Shape::InPlace));
        EXPECT_EQ(set.directory.files["B.SET"], SetupFile(Shape::Append));

        FakePlatform change;
        change.directory.files = {{"A.SET", SetupFile(Shape::InPlace)},
                                  {"B.SET", SetupFile(Shape::Reclaim)},
                                  {"USRDEF.CHG", testing::Bytes{'P', ',', 'L', 'A', 'S', 'E', 'R', ',', 'X', '\n'}}};
        change.console.keys = "P";
        fullDisk(change);
        EXPECT_EQ(run(change, {"-r"}), undo ? 0 : 3);
        console = testing::Lines(change.console.text);
        for (const char* file : {"A.SET", "B.SET"}) {
            const std::string line = undo ? "Error writing file " + std::string(file) + ".\n"
                                          : "Error writing USRDEF.UND; " + std::string(file) + " was not changed.\n";
            EXPECT_NE(console.find(line), std::string::npos) << console;
        }
        EXPECT_EQ(change.directory.files["A.SET"], SetupFile(Shape::InPlace));
        EXPECT_EQ(change.directory.files["B.SET"], SetupFile(Shape::Reclaim));
    }
}

// A setup file removed while the network setup program runs: its record gets the open-failure
// line, the other users are restored, and the run ends as usual.
TEST(Faults, ASetupFileRemovedBeforeTheRestoreIsNamedAndPassedOver) {
    FakePlatform fake;
    fake.directory.files = {{"A.SET", SetupFile(Shape::InPlace)}, {"B.SET", SetupFile(Shape::InPlace)}};
    fake.programs.action = [&fake] { fake.directory.files.erase("A.SET"); };
    std::vector<std::string> args{"usrdef", "-f"};
    EXPECT_EQ(app::Main(args, fake.platform), 0);
    std::string console = testing::Lines(fake.console.text);
    EXPECT_NE(console.find("Error opening file A.SET.\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Successfully updated Default Printer Data for B.SET\n"), std::string::npos) << console;
    EXPECT_TRUE(console.ends_with("Done.\n")) << console;
    EXPECT_EQ(fake.directory.files.count("A.SET"), 0u);
}

}  // namespace
}  // namespace usrdef
