#include "ops/restore.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/run.h"
#include "store/setup_file.h"
#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef::ops {
namespace {

using testing::Bytes;
using testing::Image;
using testing::Printer;

// The reference printer the others are derived from. Its date and time exist only in the 241-byte
// Default Printer record; a Selected Printers entry is 237 bytes and has no room for them.
const Printer kSaved{.name = "HP LaserJet III",
                     .prs = "HPLASIII.PRS",
                     .font = "Courier 10cpi",
                     .top = 300,
                     .flags = 0,
                     .port = 8,
                     .serByte = 0,
                     .netFlag = 1,
                     .formNo = 0,
                     .netPath = "SYS:/QUEUES/LASER",
                     .auxPath = "F:\\WP51",
                     .date = 0x1A8F,
                     .time = 0x6C20};

// Takes the printer by value, so the change lands in a copy and kSaved stays intact. The constants
// below depend on kSaved being defined above them, since they are initialized in order of
// definition.
Printer With(std::function<void(Printer&)> change, Printer printer = kSaved) {
    change(printer);
    return printer;
}

const Printer kOtherName = With([](Printer& p) { p.name = "HP LaserJet II"; });          // 46
const Printer kOtherQueue = With([](Printer& p) { p.netPath = "SYS:/QUEUES/LASER2"; });  // 46
const Printer kOtherPrs = With([](Printer& p) { p.prs = "HPLASII.PRS"; });               // 48
// Name, .PRS file and queue still equal kSaved, which is enough for an exact match even though the
// other differences pull its score down to 30.
const Printer kExactButRest = With([](Printer& p) {                                      // exact, 30
    p.font = "Pica", p.auxPath = "", p.port = 1, p.netFlag = 0;
});
// Must share no scoring value with kSaved, or the "nothing alike" case would find a choice. Its
// flags value of 2 equals neither an unmarked 0 nor a marked 1.
const Printer kUnlike{.name = "Epson FX-80",
                      .prs = "EPFX80.PRS",
                      .font = "Pica",
                      .flags = 2,
                      .port = 9,
                      .serByte = 3,
                      .netFlag = 0,
                      .formNo = 2,
                      .netPath = "SYS:/QUEUES/EPSON",
                      .auxPath = "X"};

constexpr std::uint32_t kEntries = 100;  // where the first Selected Printers packet starts

// One block: the Selected Printers packet at 100, then, when given, the Default Printer.
Image OneBlock(const std::vector<Printer>& entries, std::optional<Printer> current = std::nullopt) {
    Image image;
    // An index count includes the block's own 10-byte header, so 4 means the header at 16 and
    // slots at 26, 36 and 46, and the index ends at 56.
    image.fileHeader().block(16, 0xFFFB, 4, 0);
    // Entries lie back to back, 237 bytes apiece: with two of them the second starts at 337 and
    // the packet ends at 574, where the Default Printer follows if given.
    auto length = static_cast<std::uint32_t>(237 * entries.size());
    image.slot(26, 0x5C, length, kEntries);
    for (std::size_t k = 0; k < entries.size(); ++k)
        image.putBytes(kEntries + 237 * k, testing::EntryBytes(entries[k]));
    image.slot(36, 0, 0, 0).slot(46, 0, 0, 0);
    if (current) {
        image.slot(36, 0x54, 241, kEntries + length);
        image.putBytes(kEntries + length, testing::DefaultPrinterBytes(*current));
    }
    image.put8(std::max<std::size_t>(image.bytes.size(), 60), 0);  // a byte past the index
    return image;
}

// The record is returned by value, so it is copied out before the local bytes it was read from are
// destroyed.
format::DefaultPrinter RecordOf(const Printer& printer) {
    const Bytes bytes = testing::DefaultPrinterBytes(printer);
    return *format::ByteView(bytes).record<format::DefaultPrinter>(0);
}

// Opens A.SET of the fake directory through the store, lets `decide` judge its image, says the
// lines and applies the edits as the program does; 0 when the outcome was done and applied.
int Step(testing::FakePlatform& fake, const std::function<Outcome(std::span<const std::uint8_t>)>& decide) {
    app::Run run{fake.platform};
    store::Opened opened = store::OpenSetupFile(fake.directory, {"A.SET", "A.SET"}, store::Access::Update);
    if (opened.result != store::OpenResult::Opened) return -1;
    const Outcome outcome = decide(opened.setup.image);
    run.Say(outcome.say);
    if (const std::optional<store::EditFailure> failure = store::ApplyEdits(*opened.setup.file, outcome.write)) {
        run.Say(failure->format, "A.SET");
        return -1;
    }
    run.Say(outcome.then);
    if (!opened.setup.file->close()) {
        run.Say("Error closing file %s.", "A.SET");
        return -1;
    }
    return outcome.done ? 0 : -1;
}

// Holds the fake directory and the record between steps of one test. Match changes both, so a loop
// that needs a fresh start must set the file and call Save again.
struct Restoring : ::testing::Test {
    testing::FakePlatform fake;
    bool printerOutput = false;
    format::DefaultPrinter restored;  // the record being restored; after a match, the chosen entry over it

    void Save(const Printer& printer) { restored = RecordOf(printer); }
    Bytes& File() { return fake.directory.files["A.SET"]; }
    int Match() {
        return Step(fake, [this](std::span<const std::uint8_t> image) {
            Matched matched = MatchSelectedPrinter(image, "A.SET", restored);
            // Without a choice the record keeps its saved contents, ready for whatever step comes
            // next.
            if (matched.chosen) restored = *matched.chosen;
            return matched.outcome;
        });
    }
    int Write() {
        return Step(fake, [this](std::span<const std::uint8_t> image) {
            return WriteDefaultPrinter(image, "A.SET", restored);
        });
    }
    // Byte 85 of an entry is its flags byte; the value 1 there marks the selected printer.
    std::uint8_t FlagOf(std::uint32_t entryPosition) { return File()[entryPosition + 85]; }
    Bytes SavedBytes() { return Bytes(restored.raw.begin(), restored.raw.end()); }
};

TEST_F(Restoring, ChoosesTheExactMatchOrElseTheFirstBestScore) {
    struct Case {
        const char* name;
        std::vector<Printer> entries;
        int chosen;
    };
    // Would be an exact match if case were ignored. As names are compared exactly, it falls behind
    // kOtherPrs in the case below.
    Printer caseOnly = With([](Printer& p) { p.name = "HP LASERJET III"; });
    // The first case sets scores of 48 and 46 against an exact match worth just 30, and the exact
    // match wins. Without one, the highest score wins, and the earlier entry wins a tie, as with
    // the two 46s.
    Case cases[] = {
        {"exact over any score, wherever it stands", {kOtherPrs, kOtherName, kExactButRest}, 2},
        {"first of two exact matches", {kExactButRest, kSaved}, 0},
        {"a .PRS difference over a name or queue difference", {kOtherName, kOtherQueue, kOtherPrs}, 2},
        {"the earlier of two equal scores", {kOtherQueue, kOtherName}, 0},
        {"names differing in case are not equal", {caseOnly, kOtherPrs}, 1},
        {"nothing alike", {kUnlike}, -1},
    };
    for (const Case& c : cases) {
        fake.directory.files.clear();
        File() = OneBlock(c.entries).bytes;
        Bytes before = File();
        Save(kSaved);
        EXPECT_EQ(Match(), c.chosen < 0 ? -1 : 0) << c.name;
        Bytes want = before;
        if (c.chosen >= 0) {
            // For example, choice 2 puts the entry at 100 + 474 = 574 and its flags byte at 659,
            // the one byte of the file expected to change.
            std::uint32_t at = kEntries + 237 * static_cast<std::uint32_t>(c.chosen);
            want[at + 85] = 1;
            Bytes saved = SavedBytes();
            // The restored record must begin with the chosen entry as it now stands in the file,
            // the new mark included.
            EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 237), Bytes(want.begin() + at, want.begin() + at + 237))
                << c.name;
            // The last four bytes come from the saved record, not from the entry: date 0x1A8F and
            // time 0x6C20, low byte first.
            EXPECT_EQ(Bytes(saved.begin() + 237, saved.end()), (Bytes{0x8F, 0x1A, 0x20, 0x6C})) << c.name;
        }
        EXPECT_EQ(File(), want) << c.name;
        EXPECT_EQ(fake.console.text, "") << c.name;
    }
}

TEST_F(Restoring, ClearsOnlyTheFirstMarkOfAPacket) {
    Printer flaggedName = With([](Printer& p) { p.flags = 1; }, kOtherName);
    Printer flaggedPrs = With([](Printer& p) { p.flags = 1; }, kOtherPrs);
    // Two entries are marked and the third is the exact match. The search for an old mark stops at
    // the first one, so the second entry's flag survives beside the new mark.
    File() = OneBlock({flaggedName, flaggedPrs, kSaved}).bytes;
    Save(kSaved);
    EXPECT_EQ(Match(), 0);
    EXPECT_EQ(FlagOf(kEntries), 0);
    EXPECT_EQ(FlagOf(kEntries + 237), 1);
    EXPECT_EQ(FlagOf(kEntries + 474), 1);

    // The marked entry that is chosen again ends marked, as it was.
    Printer flaggedSaved = With([](Printer& p) { p.flags = 1; });
    // Save is not called again: the record now holds the entry chosen above, whose name, .PRS file
    // and queue are still those of kSaved.
    File() = OneBlock({flaggedSaved, kOtherName}).bytes;
    Bytes before = File();
    EXPECT_EQ(Match(), 0);
    EXPECT_EQ(File(), before);

    // Without a choice the cleared mark stays cleared, scored as it now is.
    Save(With([](Printer& p) { p.flags = 1; }, kUnlike));
    File() = OneBlock({With([](Printer& p) { p.flags = 1; }, kSaved)}).bytes;
    std::uint32_t flagged = kEntries;
    Printer saved = kUnlike;
    // Entry and record both have flags 1 at the start. Clearing the mark first makes that 0
    // against 1, so the flags no longer agree and nothing is chosen.
    saved.flags = 1;
    saved.port = 7, saved.netFlag = 7, saved.serByte = 7, saved.formNo = 7;
    Save(saved);
    EXPECT_EQ(Match(), -1);
    EXPECT_EQ(FlagOf(flagged), 0);
}

TEST_F(Restoring, TwoPacketsAreSearchedExactlyFirstThenOneByOne) {
    auto twoPackets = [](const Printer& first, const Printer& second) {
        Image image;
        // Two chained blocks with one list packet apiece: the first block's link leads to 600,
        // where a second index points at the entry at 700.
        image.fileHeader().block(16, 0xFFFB, 2, 600).slot(26, 0x5C, 237, 100);
        image.putBytes(100, testing::EntryBytes(first));
        image.block(600, 0xFFFB, 2, 0).slot(610, 0x5C, 237, 700);
        image.putBytes(700, testing::EntryBytes(second));
        return image;
    };
    Save(kSaved);
    // An exact match in the second packet beats a score of 48 in the first, so the exact search
    // has to cover the whole chain before scores count.
    File() = twoPackets(kOtherPrs, kSaved).bytes;
    EXPECT_EQ(Match(), 0);
    EXPECT_EQ(FlagOf(100), 0);
    EXPECT_EQ(FlagOf(700), 1);

    // Without an exact match the first packet with any score supplies the choice.
    Printer faint = kUnlike;
    faint.port = kSaved.port;  // 5
    // The first packet offers a score of 5 and the second one of 48. The first still wins, because
    // scores are compared within a packet and not across packets.
    File() = twoPackets(faint, kOtherPrs).bytes;
    EXPECT_EQ(Match(), 0);
    EXPECT_EQ(FlagOf(100), 1);
    EXPECT_EQ(FlagOf(700), 0);
    EXPECT_EQ(restored.Name(), "Epson FX-80");
}

TEST_F(Restoring, FilesWithoutEntriesAreLeftAloneSilently) {
    Image shortPacket = OneBlock({kSaved});
    // One byte less than an entry, so the packet holds no complete one. This counts as an empty
    // list, not as damage.
    shortPacket.put32(28, 236);
    Image noPacket = OneBlock({kSaved});
    // With its type changed, the packet is no longer a Selected Printers packet, and the file has
    // no list to search.
    noPacket.put16(26, 0x10);
    for (const Image& image : {shortPacket, noPacket}) {
        File() = image.bytes;
        Save(kSaved);
        EXPECT_EQ(Match(), -1);
        EXPECT_EQ(File(), image.bytes);
    }
    EXPECT_EQ(fake.console.text, "");
}

TEST_F(Restoring, ADamagedFileIsReportedAndNotWritten) {
    auto changed = [](std::function<void(Image&)> change) {
        // Starts from a file where both steps would have work to do: a mark to clear, an exact
        // match and a Default Printer packet. An unchanged file thus shows that the damage stopped
        // them.
        Image image = OneBlock({With([](Printer& p) { p.flags = 1; }, kOtherName), kSaved}, kOtherName);
        change(image);
        return image;
    };
    // The link at 22 set to 16 makes the block follow itself. The resize drops two bytes because
    // the image ends with one spare byte: 816 becomes 814, which cuts the last byte of the record
    // ending at 815.
    Image cases[] = {
        changed([](Image& i) { i.put32(22, 16); }),                     // chain loops
        changed([](Image& i) { i.put32(28, 237 * 9); }),                // entries past the end
        changed([](Image& i) { i.bytes.resize(i.bytes.size() - 2); }),  // default past the end
        changed([](Image& i) { i.put32(38, 240); }),                    // default too short
        changed([](Image& i) { i.put32(32, 20); }),                     // entries over the index
        changed([](Image& i) {
            // The free space claimed at 40 lies inside the index, which runs from 16 to 56, so
            // reclaiming it would overwrite descriptors.
            i.slot(36, 0xFFFF, 241, 40);
            i.slot(26, 0x10, 0, 0);
        }),  // reclaim over it
    };
    for (const Image& image : cases) {
        SCOPED_TRACE(&image - cases);
        fake.console.text.clear();
        File() = image.bytes;
        Save(kSaved);
        EXPECT_EQ(Match(), -1);
        EXPECT_EQ(Write(), -1);
        EXPECT_EQ(File(), image.bytes);
        // The line appears twice because Match and Write judge the file separately and both refuse
        // it.
        EXPECT_EQ(fake.console.text,
                  "Error.  A.SET is damaged and was passed over.\n\r"
                  "Error.  A.SET is damaged and was passed over.\n\r");
    }
}

// --- Writing the Default Printer packet

Bytes Record() {
    Bytes record = testing::DefaultPrinterBytes(kSaved);
    // The stored record must hold 1 in the four 16-bit fields at 77 to 84, low byte first, so the
    // expected bytes differ there from a plain copy of the saved printer.
    for (std::size_t at : {77u, 79u, 81u, 83u}) record[at] = 1, record[at + 1] = 0;
    return record;
}

TEST_F(Restoring, RewritesTheDefaultPrinterInPlace) {
    Image image = OneBlock({kSaved}, kOtherName);
    // An existing Default Printer packet takes precedence over free space, so this slot and the
    // bytes it points at must come through unchanged.
    image.slot(46, 0xFFFF, 241, 60);  // reclaimable, but the file has a Default Printer packet
    image.slot(26, 0x5C, 237, kEntries);
    File() = image.bytes;
    Save(kSaved);
    EXPECT_EQ(Write(), 0);
    Bytes want = image.bytes;
    Bytes record = Record();
    std::copy(record.begin(), record.end(), want.begin() + kEntries + 237);
    EXPECT_EQ(File(), want);
    EXPECT_EQ(fake.console.text, "Successfully updated Default Printer Data for A.SET\n\r");
}

// A file without a Default Printer packet: deleted slots as given before and after the
// Selected Printers descriptor of the first block, and a second block.
Image WithoutDefault(std::vector<std::pair<std::uint16_t, std::uint32_t>> before,
                     std::vector<std::pair<std::uint16_t, std::uint32_t>> after,
                     std::vector<std::pair<std::uint16_t, std::uint32_t>> secondBlock = {}) {
    Image image;
    image.fileHeader();
    // The 2 stands for the block header itself and the Selected Printers slot.
    auto indexes = static_cast<std::uint16_t>(before.size() + after.size() + 2);
    image.block(16, 0xFFFB, indexes, 2000);
    std::size_t at = 26;
    std::uint32_t data = 400;
    // Fills the next 10-byte slot and gives it its own data area, 300 bytes after the previous
    // one: 400, 700 and so on. The 0xDD filler makes a write to the wrong place show up in the
    // comparison.
    auto add = [&](std::pair<std::uint16_t, std::uint32_t> slot) {
        image.slot(at, slot.first, slot.second, data);
        image.putBytes(data, Bytes(slot.second, 0xDD));
        at += 10, data += 300;
    };
    for (auto s : before) add(s);
    image.slot(at, 0x5C, 237, 100).putBytes(100, testing::EntryBytes(kSaved));
    at += 10;
    for (auto s : after) add(s);
    // Written after the first block's data on purpose: a deleted packet of 241 + 0x10000 bytes
    // from 400 runs across 2000, and its filler would otherwise overwrite this header.
    image.block(2000, 0x0002, static_cast<std::uint16_t>(secondBlock.size() + 1), 0);
    at = 2010;
    for (auto s : secondBlock) add(s);
    image.put8(std::max<std::size_t>(image.bytes.size(), 2010), 0);
    return image;
}

TEST_F(Restoring, ReclaimsTheLastDeletedPacketOfTheRightSizeBeforeTheSelectedPrinters) {
    Image image = WithoutDefault({{0xFFFF, 241}, {0xFFFF, 241}}, {});
    File() = image.bytes;
    Save(kSaved);
    EXPECT_EQ(Write(), 0);
    // Just the slot's type changes, from 0xFFFF to 0x54; its length and position already fit the
    // 241-byte record, which goes to 700. The equally fitting slot at 26 is passed over.
    Bytes want = image.bytes;
    want[36] = 0x54, want[37] = 0;  // the second slot, now the Default Printer's
    Bytes record = Record();
    std::copy(record.begin(), record.end(), want.begin() + 700);
    EXPECT_EQ(File(), want);
    EXPECT_EQ(fake.console.text, "Reclaiming deleted Prefix in A.SET\n\r");
}

TEST_F(Restoring, AppendsABlockWhenNothingCanBeReclaimed) {
    // A slot is reusable when it is deleted, precedes the list in the same block and is exactly
    // 241 bytes long by its full 32-bit length. These images miss one of those conditions apiece.
    Image cases[] = {
        WithoutDefault({}, {{0xFFFF, 241}}),      // deleted, but after the list
        WithoutDefault({}, {}, {{0xFFFF, 241}}),  // ... or in a later block
        WithoutDefault({{0xFFFF, 240}, {0xFFFF, 242}}, {}),
        WithoutDefault({{0xFFFF, 241 + 0x10000}}, {}),  // only the low 16 bits are 241
    };
    for (const Image& image : cases) {
        fake.console.text.clear();
        File() = image.bytes;
        Save(kSaved);
        EXPECT_EQ(Write(), 0);
        auto end = static_cast<std::uint32_t>(image.bytes.size());
        Image want = image;
        want.put32(2006, end);  // the last block of the chain links the new one
        // Five index places take 50 bytes, so the record starts at end + 50. The header and one
        // descriptor use 20 bytes and zeros fill the other 30; with the 241-byte record the file
        // grows by 291.
        want.block(end, 0xFFFB, 5, 0).slot(end + 10, 0x54, 241, end + 50);
        want.putBytes(end + 20, Bytes(30, 0)).putBytes(end + 50, Record());
        EXPECT_EQ(File().size(), image.bytes.size() + 291);
        EXPECT_EQ(File(), want.bytes);
        EXPECT_EQ(fake.console.text, "Appending new Prefix in A.SET\n\r");
    }
}

// The edits of each way of storing the record, in the order the store applies them: cleared
// marks first, then the new mark; a record before the descriptor that points at it; an
// appended block whole before it is linked.
TEST(RestoreEdits, ComeInTheOrderThatKeepsTheFileAcceptable) {
    using Kind = format::Edit::Kind;
    struct Step {
        Kind kind;
        std::uint32_t position, size;
        bool operator==(const Step&) const = default;
    };
    const Printer marked = With([](Printer& p) { p.flags = 1; }, kOtherName);
    const Image inPlace = OneBlock({kSaved, marked}, kOtherName);
    // The entry chosen is the one cleared, or a second mark of its packet that is not cleared:
    // it is written all the same, though it ends with the mark it had.
    const Image chosenAgain = OneBlock({With([](Printer& p) { p.flags = 1; }), kOtherName}, kOtherName);
    const Image secondMark = OneBlock({marked, With([](Printer& p) { p.flags = 1; })}, kOtherName);
    const Image reclaim = WithoutDefault({{0xFFFF, 241}}, {});
    const Image append = WithoutDefault({}, {});
    const auto end = static_cast<std::uint32_t>(append.bytes.size());
    struct Case {
        const char* name;
        const Image& image;
        std::vector<Step> steps;
        const char* then;
    };
    const Case cases[] = {
        {"in place",
         inPlace,
         {{Kind::Write, kEntries + 237, 237}, {Kind::Write, kEntries, 237}, {Kind::Write, kEntries + 474, 241}},
         "Successfully updated Default Printer Data for A.SET\n\r"},
        {"in place, the marked entry chosen again",
         chosenAgain,
         {{Kind::Write, kEntries, 237}, {Kind::Write, kEntries + 474, 241}},
         "Successfully updated Default Printer Data for A.SET\n\r"},
        {"in place, a second mark of the packet chosen",
         secondMark,
         {{Kind::Write, kEntries, 237}, {Kind::Write, kEntries + 237, 237}, {Kind::Write, kEntries + 474, 241}},
         "Successfully updated Default Printer Data for A.SET\n\r"},
        {"reclaimed",
         reclaim,
         {{Kind::Write, 100, 237}, {Kind::Write, 400, 241}, {Kind::Check, 26, 10}, {Kind::Write, 26, 10}},
         "Reclaiming deleted Prefix in A.SET\n\r"},
        {"appended",
         append,
         {{Kind::Write, 100, 237},
          {Kind::Append, end, 10},
          {Kind::Append, end + 10, 10},
          {Kind::Append, end + 20, 10},
          {Kind::Append, end + 30, 10},
          {Kind::Append, end + 40, 10},
          {Kind::Append, end + 50, 241},
          {Kind::Check, end + 10, 10},
          {Kind::Write, end + 10, 10},
          {Kind::Check, 2000, 10},
          {Kind::Write, 2000, 10}},
         "Appending new Prefix in A.SET\n\r"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Restore(c.image.bytes, "A.SET", RecordOf(kSaved));
        std::vector<Step> steps;
        for (const format::Edit& edit : outcome.write)
            steps.push_back({edit.kind, edit.position, static_cast<std::uint32_t>(edit.bytes.size())});
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_TRUE(outcome.say.empty()) << c.name;
        EXPECT_EQ(outcome.then.all(), c.then) << c.name;
    }
}

// The first edit of a restore in place, failed: its write, or the size the store needs to
// place it; the file is as it was and the line names the step.
TEST_F(Restoring, AFailedMarkOrRecordInPlaceNamesItsStep) {
    const Image image = OneBlock({With([](Printer& p) { p.flags = 1; }, kOtherName), kSaved}, kOtherName);
    struct Case {
        bool matchFirst;  // the whole restore, whose first edit is a mark; else the write alone
        testing::Fault fault;
        const char* message;
    };
    // The first size request is used up by opening the file, so failing the second one hits the
    // first edit.
    const Case cases[] = {
        {true, {"size", 2, "A.SET"}, "FSeek Selected Printers Error in A.SET\n\r"},
        {true, {"write", 1, "A.SET"}, "Error updating Selected Printers in A.SET\n\r"},
        {false, {"size", 2, "A.SET"}, "FSeek Default Printer Error in A.SET\n\r"},
        {false, {"write", 1, "A.SET"}, "Error updating Default Printer Data in A.SET\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh platform per case keeps faults, call counts and console text from carrying over.
        testing::FakePlatform each;
        each.directory.files["A.SET"] = image.bytes;
        each.directory.faults.push_back(c.fault);
        const format::DefaultPrinter saved = RecordOf(kSaved);
        EXPECT_EQ(Step(each,
                       [&](std::span<const std::uint8_t> file) {
                           return c.matchFirst ? Restore({file.begin(), file.end()}, "A.SET", saved)
                                               : WriteDefaultPrinter(file, "A.SET", saved);
                       }),
                  -1);
        EXPECT_EQ(each.console.text, c.message);
        EXPECT_EQ(each.directory.files["A.SET"], image.bytes);
    }
}

TEST_F(Restoring, EveryFailedStepEndsTheWriteWithItsMessageAndWritesNothingAfter) {
    const Image reclaim = WithoutDefault({{0xFFFF, 241}}, {});
    const Image append = WithoutDefault({}, {});
    const auto end = static_cast<std::uint32_t>(append.bytes.size());
    // How far a failed append got: bytes written at the end, the new descriptor pointed at
    // the record, the block linked from the chain.
    struct Reached {
        std::size_t bytes;
        bool pointed, linked;
    };
    struct Case {
        const Image& image;
        testing::Fault fault;
        const char* message;
        Reached reached;  // for an append
    };
    // A size that cannot be had, or a read that finds the file cut short, is a position the
    // file no longer has.
    const auto eof = testing::Fault::How::EndOfFile;
    // Where a fault gives a position, its count applies to calls at that position: write 2 at end
    // + 10 is the second write of the new descriptor, the one that points it at the record.
    Case cases[] = {
        {reclaim, {"size", 2, "A.SET"}, "FSeek AvailableLocation Error in A.SET\n\r", {}},
        {reclaim, {"write", 1, "A.SET", 400}, "Error Writing Default Printer Data in A.SET\n\r", {}},
        {reclaim, {"read", 1, "A.SET", 26, eof}, "FSeek BlankBlock Error in A.SET\n\r", {}},
        {reclaim, {"read", 1, "A.SET", 26}, "Error reading deleted Prefix in A.SET\n\r", {}},
        {reclaim, {"write", 1, "A.SET", 26}, "Error updating deleted Prefix in A.SET\n\r", {}},
        {append, {"size", 2, "A.SET"}, "FSeek EndPos Error in A.SET\n\r", {0, false, false}},
        {append, {"write", 1, "A.SET", end}, "Error writing Special Header in A.SET.\n\r", {0, false, false}},
        {append,
         {"write", 1, "A.SET", end + 10},
         "Error writing new General Packet Data in A.SET\n\r",
         {10, false, false}},
        {append,
         {"write", 1, "A.SET", end + 30},
         "Error writing General Packet Padding in A.SET\n\r",
         {30, false, false}},
        {append,
         {"write", 1, "A.SET", end + 50},
         "Error Writing Default Printer Data in A.SET\n\r",
         {50, false, false}},
        {append, {"read", 1, "A.SET", end + 10, eof}, "FSeek GHPos Error in A.SET\n\r", {291, false, false}},
        {append,
         {"read", 1, "A.SET", end + 10},
         "Error reading new General Packet Data in A.SET\n\r",
         {291, false, false}},
        {append,
         {"write", 2, "A.SET", end + 10},
         "Error updating General Packet Data in A.SET\n\r",
         {291, false, false}},
        {append, {"read", 1, "A.SET", 2000, eof}, "FSeek PosOfLastHeader Error in A.SET\n\r", {291, true, false}},
        {append, {"read", 1, "A.SET", 2000}, "Error reading Special Header in A.SET\n\r", {291, true, false}},
        {append, {"write", 1, "A.SET", 2000}, "Error updating Special Header in A.SET\n\r", {291, true, false}},
        {append,
         {"close", 1, "A.SET"},
         "Appending new Prefix in A.SET\n\rError closing file A.SET.\n\r",
         {291, true, true}},
    };
    // Reads a 32-bit value stored low byte first, as links and positions are.
    auto u32At = [](const Bytes& bytes, std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testing::FakePlatform each;
        each.directory.files["A.SET"] = c.image.bytes;
        each.directory.faults.push_back(c.fault);
        const format::DefaultPrinter record = RecordOf(kSaved);
        EXPECT_EQ(Step(each,
                       [&record](std::span<const std::uint8_t> image) {
                           return WriteDefaultPrinter(image, "A.SET", record);
                       }),
                  -1);
        EXPECT_EQ(each.console.text, c.message);
        const Bytes& after = each.directory.files["A.SET"];
        // Compares addresses, which works because Case keeps a reference to the image and not a
        // copy.
        if (&c.image == &reclaim) {
            // The record may have landed in the free space; the slot is still a deleted one.
            EXPECT_EQ(after.size(), reclaim.bytes.size());
            EXPECT_EQ(Bytes(after.begin(), after.begin() + 400),
                      Bytes(reclaim.bytes.begin(), reclaim.bytes.begin() + 400));
        } else {
            // The appended block is pointed at only when whole, and linked only when pointed.
            EXPECT_EQ(after.size(), end + c.reached.bytes);
            // The chain's last block is at 2000 and its link is at offset 6. Until that link is
            // set, a reader following the chain never arrives at the appended bytes, whatever
            // state they are in.
            EXPECT_EQ(u32At(after, 2006), c.reached.linked ? end : 0);
            // The descriptor takes bytes 10 to 19 of the new block, so its position field at end +
            // 16 can be read once at least 20 bytes were written.
            if (c.reached.bytes >= 20) {
                EXPECT_EQ(u32At(after, end + 16), c.reached.pointed ? end + 50 : 0);
            }
        }
    }
}

}  // namespace
}  // namespace usrdef::ops
