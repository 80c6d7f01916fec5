/*
 * Checks update files at three depths: parsing the text into lines, applying those lines to the
 * bytes of a setup file, and running the whole program with its question at start-up. Hand-built
 * images hold a Default Printer record and a list of entries at fixed positions, so a test can
 * read a record back from the same place after the change. The pass itself is tested on plain
 * bytes and answers with a list of edits, while the fixtures go through a fake platform whose
 * files, console text and injected faults live as long as one test. Images must be stored in the
 * fake directory before a change is applied, and results are read from there afterwards.
 */
#include "ops/change.h"

#include <gtest/gtest.h>

#include "support/one_file.h"
#include "app/usrdef.h"
#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef::ops {
namespace {

using testing::Bytes;
using testing::Image;
using testing::Printer;

// Field position decides meaning, so the cases separate two kinds of emptiness: nothing between
// commas is dropped and later fields move up, while blanks between commas hold a slot with an
// empty value. Thus "P,LASER,,QUEUE1" puts QUEUE1 in the second slot and "P,LASER, ,QUEUE1" puts
// it in the third. A line whose letter is not a known single one leaves no entry at all.
TEST(ParseChangeFile, SplitsTrimsUpperCasesAndCutsFields) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::array<std::string, 5>> want;  // operation, then the four slots
    };
    // At 79 characters each queue stays under the 80-character field limit, yet two of them with
    // the rest make a line of 170 characters. The case therefore tests line length alone, without
    // any field being cut.
    std::string longQueue(79, 'q');
    std::string upperQueue(79, 'Q');
    // The NUL case passes its length, 12, because a string built from the bare literal would stop
    // at the NUL. The text from the NUL to the newline is lost, here ",C", and reading goes on
    // with the next line.
    Case cases[] = {
        {"lower-case letter with blanks", "  p , laser ii , Laser III \r\n", {{"P", "LASER II", "LASER III", "", ""}}},
        {"empty fields are dropped", ",,P,LASER,,QUEUE1\n", {{"P", "LASER", "QUEUE1", "", ""}}},
        {"a blank field keeps its place", "P,LASER, ,QUEUE1\n", {{"P", "LASER", "", "QUEUE1", ""}}},
        {"other letters, long letters, no fields", "X,A,B\nPP,A,B\n\n,,,\n   \nS\n", {{"S", "", "", "", ""}}},
        {"extra fields are ignored", "Q,A,B,C,D,E,F\n", {{"Q", "A", "B", "C", "D"}}},
        {"a field is cut to 80 after trimming",
         "S,  " + std::string(85, 'x') + "  ,n",
         {{"S", std::string(80, 'X'), "N", "", ""}}},
        {"a line longer than 99 characters is read whole",
         "Q," + longQueue + "," + longQueue + ",NEW NAME\nS,A,B\n",
         {{"Q", upperQueue, upperQueue, "NEW NAME", ""}, {"S", "A", "B", "", ""}}},
        {"a line ends at a NUL byte",
         std::string("S,A,B\0,C\nS,D", 12),
         {{"S", "A", "B", "", ""}, {"S", "D", "", "", ""}}},
    };
    for (const Case& c : cases) {
        std::vector<ChangeLine> lines = ParseChangeFile(c.content);
        // Flattening each line into an array lets one comparison cover the order, the number of
        // lines and the slots that must stay empty.
        std::vector<std::array<std::string, 5>> got;
        for (const ChangeLine& line : lines)
            got.push_back({std::string(1, line.operation), line.slots[0], line.slots[1], line.slots[2], line.slots[3]});
        EXPECT_EQ(got, c.want) << c.name;
    }
}

constexpr std::uint32_t kDefault = 100;  // the Default Printer record
constexpr std::uint32_t kEntries = 400;  // the Selected Printers entries

// A setup file with a Default Printer and a list of entries, and a 0x77 byte at index 36 of
// each record's name field, where a bounded copy of 36 characters must not write.
Image SetupFile(const Printer& current, const std::vector<Printer>& entries) {
    // The Default Printer takes 241 bytes from 100 and ends at 341, before the entries start at
    // 400, so here a change to one record cannot reach the other. Entry k lies at 400 + 237 * k,
    // and the list's declared length has 10 bytes beyond its entries.
    Image image;
    image.fileHeader().block(16, 0xFFFB, 3, 0);
    image.slot(26, 0x54, 241, kDefault).putBytes(kDefault, testing::DefaultPrinterBytes(current));
    image.slot(36, 0x5C, static_cast<std::uint32_t>(237 * entries.size() + 10), kEntries);
    for (std::size_t k = 0; k < entries.size(); ++k)
        image.putBytes(kEntries + 237 * k, testing::EntryBytes(entries[k]));
    // The marker bytes go in after the records, since writing the record bytes later would cover
    // index 36 again.
    image.put8(kDefault + 36, 0x77);
    for (std::size_t k = 0; k < entries.size(); ++k) image.put8(kEntries + 237 * k + 36, 0x77);
    // This byte lies directly behind the list's data, so the image reaches past the declared end:
    // with two entries that is 400 + 474 + 10 = 884.
    image.put8(kEntries + 237 * entries.size() + 10, 0);
    return image;
}

// Applies an update file to a single setup file, without the question at start-up. The accessors
// look into the fake directory on each call, so they show what was really written there and not a
// state kept by the test.
struct Applying : ::testing::Test {
    testing::FakePlatform fake;
    app::Run run{fake.platform};
    Bytes& File() { return fake.directory.files["A.SET"]; }
    // Gives 0 when the file was dealt with, even if no line matched, and -1 when it was damaged or
    // a write failed.
    int Apply(const std::string& changeFile) {
        return testing::ChangeFile(run, {"A.SET", "A.SET"}, ParseChangeFile(changeFile));
    }
    format::DefaultPrinter Current() {
        return format::ByteView(File()).record<format::DefaultPrinter>(kDefault).value();
    }
    format::p_entry Entry(std::size_t k) {
        return format::ByteView(File()).record<format::p_entry>(kEntries + 237 * k).value();
    }
};

TEST_F(Applying, RenamesPrintersInTheDefaultAndEveryEntry) {
    Printer laser{.name = "Laser", .prs = "LASER.PRS", .netPath = "SYS:/Q/LASER", .date = 0x1234, .time = 0x5678};
    Printer other{.name = "Other", .prs = "OTHER.PRS", .netPath = "SYS:/Q/OTHER"};
    File() = SetupFile(laser, {other, laser}).bytes;
    // A copy is needed because File() refers to the live bytes, which the change overwrites.
    Bytes before = File();
    EXPECT_EQ(Apply("P,laser,Laser Jet,sys:/q/jet\n"), 0);
    EXPECT_EQ(Current().Name(), "LASER JET");
    EXPECT_EQ(Current().NetPATH(), "SYS:/Q/JET");
    EXPECT_EQ(Current().PRS(), "LASER.PRS");
    EXPECT_EQ(Current().Date(), 0x1234);
    EXPECT_EQ(Current().Time(), 0x5678);
    EXPECT_EQ(Entry(1).Name(), "LASER JET");
    EXPECT_EQ(Entry(0).raw, format::ByteView(before).record<format::p_entry>(kEntries).value().raw);
    // Only the name, queue and their padding changed; the bounded copy left byte 36 alone.
    for (std::uint32_t record : {kDefault, kEntries + 237}) {
        // Both records are compared over 241 bytes. For the entry, which has 237, the last four
        // steps look at bytes behind it, so a write running past its end would show up too.
        for (std::uint32_t i = 0; i < 241 && record + i < File().size(); ++i) {
            // The name field covers indexes 0 to 35 and the queue field 90 to 168. Index 36 counts
            // as outside the name, so the marker is part of the comparison.
            bool inName = i < 36, inQueue = i >= 90 && i < 169;
            if (!inName && !inQueue) {
                EXPECT_EQ(File()[record + i], before[record + i]) << record << "+" << i;
            }
        }
        EXPECT_EQ(File()[record + 36], 0x77);
    }
}

// The slot after the old value is the new value of the letter's own field and is stored even when
// empty, which is why "P,LASER" alone clears the name. The slots after that are optional, and an
// empty one leaves its field as it was. P compares names without regard to case, but Q and S
// compare the upper-cased text of the line with the stored bytes, so a stored lower-case queue or
// .PRS name is not matched.
TEST_F(Applying, FollowsTheRulesOfEachLetter) {
    struct Case {
        const char* name;
        Printer record;
        std::string changeFile;
        Printer want;
    };
    Printer laser{.name = "LASER", .prs = "HPLASIII.PRS", .netPath = "SYS:/QUEUES/LASER"};
    // Works on a copy of the base printer, so a case states just its difference and cannot affect
    // the next one.
    auto with = [&laser](std::function<void(Printer&)> change) {
        Printer p = laser;
        change(p);
        return p;
    };
    Case cases[] = {
        {"P with the old name only empties the name", laser, "P,LASER\n", with([](Printer& p) { p.name = ""; })},
        {"P with adjacent commas", laser, "P,LASER,,QUEUE1\n", with([](Printer& p) { p.name = "QUEUE1"; })},
        {"P with a blank new name", laser, "P,LASER, ,QUEUE1\n",
         with([](Printer& p) { p.name = "", p.netPath = "QUEUE1"; })},
        {"P sets all three", laser, "P,laser,jet,q2,jet.prs\n",
         with([](Printer& p) { p.name = "JET", p.netPath = "Q2", p.prs = "JET.PRS"; })},
        // Byte 36 keeps its 0x77, so the name now fills its field without a terminator.
        {"a long name is cut to 36", laser, "P,LASER," + std::string(40, 'N') + "\n",
         with([](Printer& p) { p.name = std::string(36, 'N') + "\x77"; })},
        {"a long .PRS name is cut to 12", laser, "S,HPLASIII.PRS,ABCDEFGHIJKLMNOP\n",
         with([](Printer& p) { p.prs = "ABCDEFGHIJKL"; })},
        {"Q renames the queue and sets name and .PRS", laser, "Q,SYS:/QUEUES/LASER,SYS:/QUEUES/JET,JET,JET.PRS\n",
         with([](Printer& p) { p.netPath = "SYS:/QUEUES/JET", p.name = "JET", p.prs = "JET.PRS"; })},
        {"Q with the new queue left blank empties it", laser, "Q,SYS:/QUEUES/LASER\n",
         with([](Printer& p) { p.netPath = ""; })},
        {"Q does not match a stored lower-case queue", with([](Printer& p) { p.netPath = "sys:/queues/laser"; }),
         "Q,sys:/queues/laser,NEW\n", with([](Printer& p) { p.netPath = "sys:/queues/laser"; })},
        {"S does not match a stored lower-case name", with([](Printer& p) { p.prs = "hplasiii.prs"; }),
         "S,hplasiii.prs,NEW.PRS\n", with([](Printer& p) { p.prs = "hplasiii.prs"; })},
        {"a later line renames what an earlier one made", laser, "P,LASER,JET\nP,JET,INK\nS,HPLASIII.PRS,INK.PRS\n",
         with([](Printer& p) { p.name = "INK", p.prs = "INK.PRS"; })},
        {"a file of other letters changes nothing", laser, "X,LASER,JET\n\nPQ,LASER\n", laser},
    };
    for (const Case& c : cases) {
        File() = SetupFile(c.record, {}).bytes;
        // The counts add up over runs, so they are reset here to make the check for no writes
        // apply to this case alone.
        fake.directory.counts.clear();
        EXPECT_EQ(Apply(c.changeFile), 0) << c.name;
        EXPECT_EQ(Current().Name(), c.want.name) << c.name;
        EXPECT_EQ(Current().NetPATH(), c.want.netPath) << c.name;
        EXPECT_EQ(Current().PRS(), c.want.prs) << c.name;
        // In these cases no line matches the record, and then the file must not be written at all.
        // A line that matches but stores the same value is different: ChangePass still gives an
        // edit for it.
        if (c.want.name == c.record.name && c.want.netPath == c.record.netPath && c.want.prs == c.record.prs) {
            EXPECT_EQ(fake.directory.counts["write"], 0) << c.name;
        }
    }
    // The console is not cleared between the cases, so one check shows that none of them printed a
    // message.
    EXPECT_EQ(fake.console.text, "");
}

// A setup file whose Default Printer record lies at `current` over the bytes of the entries
// at kEntries (so that the two share bytes), its descriptor before or after theirs.
Image SharedBytesFile(std::uint32_t current, bool currentFirst, const std::vector<Printer>& entries) {
    // The Default Printer gets no bytes of its own: its fields are whatever the entries hold at
    // that position. The list's length has no 10 extra bytes here.
    Image image;
    const auto length = static_cast<std::uint32_t>(237 * entries.size());
    image.fileHeader().block(16, 0xFFFB, 3, 0);
    // The two descriptors swap places between 26 and 36, because their order decides which record
    // meets a line first when both share bytes.
    image.slot(currentFirst ? 26 : 36, 0x54, 241, current).slot(currentFirst ? 36 : 26, 0x5C, length, kEntries);
    for (std::size_t k = 0; k < entries.size(); ++k)
        image.putBytes(kEntries + 237 * k, testing::EntryBytes(entries[k]));
    // Takes the later of the two ends so that both records fit. One entry at 400 ends at 637, but
    // a Default Printer at 400 ends at 641; with two entries the list ends later, at 874.
    image.put8(std::max<std::size_t>(kEntries + length, current + 241), 0);
    return image;
}

// Lines are applied in file order, and each record meets a line with the values the earlier lines
// gave it. With P,A,B then P,B,C then P,C,D, the entry named A goes through B and C to D, and
// those that began as B and C end as D as well. The edits must come in order of position, at most
// one for a position.
TEST(ChangePass, GivesEveryRecordEveryLineInOrderAsTheEarlierLinesLeftIt) {
    struct Want {
        std::uint32_t position;
        std::string name, netPath, prs;
    };
    struct Case {
        const char* name;
        Image image;
        std::string changeFile;
        std::vector<std::pair<std::uint32_t, std::size_t>> writes;  // position, length, in order
        std::vector<Want> want;                                     // records read after the writes
    };
    const std::uint32_t second = kEntries + 237, third = kEntries + 2 * 237;
    Printer laser{.name = "LASER", .prs = "LASER.PRS", .netPath = "SYS:/Q/LASER"};
    Printer other{.name = "OTHER", .prs = "OTHER.PRS", .netPath = "SYS:/Q/OTHER"};
    auto named = [](Printer p, std::string name) {
        p.name = std::move(name);
        return p;
    };
    // In the first case the opening Q line finds no queue SYS:/Q/JET. The P line then creates it,
    // and the same Q line repeated at the end matches. In the last case the Default Printer starts
    // at 490, so its name field covers the queue field of the entry at 400: P turns the shared
    // bytes into FOO, and Q finds FOO as that entry's queue and makes it BAZ.
    Case cases[] = {
        {"a line's change makes a later line of another letter match",
         SetupFile(laser, {other, laser}),
         "Q,SYS:/Q/JET,SYS:/Q/INK,INK\nP,LASER,JET,SYS:/Q/JET\nQ,SYS:/Q/JET,SYS:/Q/INK,INK\n",
         {{kDefault, 241}, {second, 237}},
         {{kDefault, "INK", "SYS:/Q/INK", "LASER.PRS"},
          {kEntries, "OTHER", "SYS:/Q/OTHER", "OTHER.PRS"},
          {second, "INK", "SYS:/Q/INK", "LASER.PRS"}}},
        {"a line's change makes a later S line match",
         SetupFile(other, {laser}),
         "P,LASER,JET, ,JET.PRS\nS,JET.PRS,INK.PRS\n",
         {{kEntries, 237}},
         {{kDefault, "OTHER", "SYS:/Q/OTHER", "OTHER.PRS"}, {kEntries, "JET", "SYS:/Q/LASER", "INK.PRS"}}},
        {"a record renamed into another's name meets the next line with it",
         SetupFile(other, {named(laser, "A"), named(laser, "B"), named(laser, "C")}),
         "P,A,B\nP,B,C\nP,C,D\n",
         {{kEntries, 237}, {second, 237}, {third, 237}},
         {{kEntries, "D", "SYS:/Q/LASER", "LASER.PRS"},
          {second, "D", "SYS:/Q/LASER", "LASER.PRS"},
          {third, "D", "SYS:/Q/LASER", "LASER.PRS"}}},
        // A record a line matched is written back whole, also when the lines leave it as it was.
        {"a record changed and changed back is written as it was",
         SetupFile(laser, {other, laser}),
         "P,LASER,JET\nP,JET,LASER\n",
         {{kDefault, 241}, {second, 237}},
         {{kDefault, "LASER", "SYS:/Q/LASER", "LASER.PRS"}, {second, "LASER", "SYS:/Q/LASER", "LASER.PRS"}}},
        {"a line that sets a field to what it holds writes the record",
         SetupFile(laser, {other, laser}),
         "S,LASER.PRS,laser.prs\n",
         {{kDefault, 241}, {second, 237}},
         {{kDefault, "LASER", "SYS:/Q/LASER", "LASER.PRS"}, {second, "LASER", "SYS:/Q/LASER", "LASER.PRS"}}},
        {"records at one position left as they were: written once, the larger",
         SharedBytesFile(kEntries, false, {laser, other}),
         "P,LASER,LASER\n",
         {{kEntries, 241}},
         {{kEntries, "LASER", "SYS:/Q/LASER", "LASER.PRS"}}},
        {"P names match in any case, the first letter too",
         SetupFile(named(laser, "laser"), {named(laser, "lASER"), named(laser, "Laser"), named(laser, "xlaser")}),
         "P,LASER,JET\n",
         {{kDefault, 241}, {kEntries, 237}, {second, 237}},
         {{kDefault, "JET", "SYS:/Q/LASER", "LASER.PRS"},
          {kEntries, "JET", "SYS:/Q/LASER", "LASER.PRS"},
          {second, "JET", "SYS:/Q/LASER", "LASER.PRS"},
          {third, "xlaser", "SYS:/Q/LASER", "LASER.PRS"}}},
        {"a case-folded rename back to the stored letters is written",
         SetupFile(named(laser, "Laser"), {}),
         "P,LASER,JET\nP,JET,LASER\n",
         {{kDefault, 241}},
         {{kDefault, "LASER", "SYS:/Q/LASER", "LASER.PRS"}}},
        {"an empty old value matches an empty field only",
         SetupFile(named(laser, ""), {named(laser, "X"), named(laser, "")}),
         "P, ,NAMED\n",
         {{kDefault, 241}, {second, 237}},
         {{kDefault, "NAMED", "SYS:/Q/LASER", "LASER.PRS"},
          {kEntries, "X", "SYS:/Q/LASER", "LASER.PRS"},
          {second, "NAMED", "SYS:/Q/LASER", "LASER.PRS"}}},
        {"a line looks at its own field only",
         SetupFile(named(laser, "LASER.PRS"), {named(laser, "SYS:/Q/LASER")}),
         "S,SYS:/Q/LASER,NEW.PRS\nQ,LASER.PRS,SYS:/Q/NEW\nP,SYS:/Q/OTHER,NEW\n",
         {},
         {{kDefault, "LASER.PRS", "SYS:/Q/LASER", "LASER.PRS"},
          {kEntries, "SYS:/Q/LASER", "SYS:/Q/LASER", "LASER.PRS"}}},
        // The Default Printer is the first entry: the record whose descriptor comes first takes
        // the rename, the other meets the new name, and the record written is the one changed.
        {"records at one position: the Default Printer's descriptor first",
         SharedBytesFile(kEntries, true, {laser, other}),
         "P,LASER,JET\nP,JET,INK\n",
         {{kEntries, 241}},
         {{kEntries, "INK", "SYS:/Q/LASER", "LASER.PRS"}, {second, "OTHER", "SYS:/Q/OTHER", "OTHER.PRS"}}},
        {"records at one position: the entries' descriptor first",
         SharedBytesFile(kEntries, false, {laser, other}),
         "P,LASER,JET\nP,JET,INK\n",
         {{kEntries, 237}},
         {{kEntries, "INK", "SYS:/Q/LASER", "LASER.PRS"}, {second, "OTHER", "SYS:/Q/OTHER", "OTHER.PRS"}}},
        // The Default Printer's name is the first entry's queue: renaming the one renames the
        // other, and a later line meets the queue the earlier line wrote as a name.
        {"a change through shared bytes makes a later line match the other record",
         SharedBytesFile(kEntries + 90, true, {named(laser, "E"), other}),
         "P,SYS:/Q/LASER,FOO\nQ,FOO,BAZ\n",
         {{kEntries, 237}, {kEntries + 90, 241}},
         {{kEntries, "E", "BAZ", "LASER.PRS"}, {kEntries + 90, "BAZ", "", ""}}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = ChangePass(c.image.bytes, "A.SET", ParseChangeFile(c.changeFile));
        std::vector<std::pair<std::uint32_t, std::size_t>> writes;
        Bytes after = c.image.bytes;
        // The edits are copied in the order given, because two of them can overlap. In the last
        // case the write at 490 goes over the end of the one at 400, so both must carry BAZ in the
        // shared bytes for the result to hold.
        for (const format::Edit& edit : outcome.write) {
            EXPECT_EQ(edit.kind, format::Edit::Kind::Write) << c.name;
            writes.emplace_back(edit.position, edit.bytes.size());
            std::copy(edit.bytes.begin(), edit.bytes.end(), after.begin() + edit.position);
        }
        // Position and length together tell which record was written when two start at the same
        // place: 241 is the Default Printer and 237 an entry.
        EXPECT_EQ(writes, c.writes) << c.name;
        for (const Want& want : c.want) {
            // The Default Printer is read as an entry too, which works because name, queue and
            // .PRS lie at the same offsets in both records.
            const format::p_entry record = format::ByteView(after).record<format::p_entry>(want.position).value();
            EXPECT_EQ(record.Name(), want.name) << c.name << " at " << want.position;
            EXPECT_EQ(record.NetPATH(), want.netPath) << c.name << " at " << want.position;
            EXPECT_EQ(record.PRS(), want.prs) << c.name << " at " << want.position;
        }
    }
}

TEST_F(Applying, LeavesDamagedFilesAloneAndReportsFailedWrites) {
    Printer laser{.name = "LASER"};
    Image loop = SetupFile(laser, {laser});
    // Puts 16, the block's own position, into the field six bytes into its header, so that the
    // chain of blocks leads back to itself.
    loop.put32(22, 16);
    Image shortDefault = SetupFile(laser, {laser});
    // Gives the Default Printer's descriptor a length of 200, too short for its 241-byte record.
    shortDefault.put32(28, 200);
    Image overIndex = SetupFile(laser, {laser});
    // Moves the entries to position 20, inside the block header that starts at 16.
    overIndex.put32(42, 20);
    for (const Image& image : {loop, shortDefault, overIndex}) {
        fake.console.text.clear();
        File() = image.bytes;
        EXPECT_EQ(Apply("P,LASER,JET\n"), -1);
        // A matching name is present in each image, yet no byte may change: damage in one
        // descriptor stops the change for the whole file, including records that could still be
        // read.
        EXPECT_EQ(File(), image.bytes);
        EXPECT_EQ(fake.console.text, "Error.  A.SET is damaged and was passed over.\n\r");
    }

    fake.console.text.clear();
    File() = SetupFile(laser, {laser}).bytes;
    // The fault is tied to the position of the entry, not to that of the Default Printer at 100,
    // which is a separate write. It comes after the damaged images because it stays in the fake
    // directory.
    fake.directory.faults.push_back({"write", 1, "A.SET", kEntries});
    EXPECT_EQ(Apply("P,LASER,JET\n"), -1);
    EXPECT_EQ(fake.console.text, "Error writing file A.SET.\n\r");
}

// --- The offer at start-up

struct Offering : ::testing::Test {
    // One platform serves all runs of a test, so what a run does to the files is still there for
    // the next. A test can thus delete the update file in one run and look for the missing
    // question in another.
    testing::FakePlatform fake;
    Bytes& File(const std::string& name) { return fake.directory.files[name]; }
    // Keys and console text start afresh on each call, so checks on the text concern the latest
    // run. The program name goes in front because Main expects it as the first argument.
    int Run(std::vector<std::string> args, std::string keys) {
        fake.console.keys = std::move(keys);
        fake.console.nextKey = 0;
        fake.console.text.clear();
        args.insert(args.begin(), "usrdef");
        return app::Main(args, fake.platform);
    }
    void SetUp() override {
        File("WP{WP}.SET") = SetupFile({.name = "LASER"}, {}).bytes;
        File("WP{JS}.SET") = SetupFile({.name = "LASER"}, {}).bytes;
        File("usrdef.chg") = Bytes{'P', ',', 'L', 'A', 'S', 'E', 'R', ',', 'J', 'E', 'T', '\n'};
    }
    std::string NameIn(const std::string& file) {
        return std::string(format::ByteView(File(file)).record<format::DefaultPrinter>(kDefault).value().Name());
    }
};

constexpr const char* kPrompt =
    "An USRDEF.CHG Update File exists.  Do you wish to (P)rocess any\r\n"
    "changes specified in this file or do you wish to (I)gnore the\r\n"
    "USRDEF.CHG file for this session?\r\n\n"
    "Please enter (P), (I) or (D)elete File: ";

// The key x is no answer and is passed over, and p is then taken in lower case.
TEST_F(Offering, ProcessesEveryFileBeforeTheModeRuns) {
    EXPECT_EQ(Run({"-c"}, "xp"), 0);
    std::string text = fake.console.text;
    std::size_t prompt = text.find(kPrompt);
    // Stops the test here, since adding to npos below would wrap round to a small number and
    // compare the wrong part of the text.
    ASSERT_NE(prompt, std::string::npos) << text;
    std::string after = "\n\n\rMaking global changes as specified in Update File USRDEF.CHG\n\n\rCollect Option:\n\r\n";
    // Comparing directly behind the question shows that the key is not echoed, and that the
    // changes are announced before the mode prints its heading.
    EXPECT_EQ(text.substr(prompt + std::string(kPrompt).size(), after.size()), after);
    EXPECT_EQ(NameIn("WP{WP}.SET"), "JET");
    EXPECT_EQ(NameIn("WP{JS}.SET"), "JET");
    // The mode reports the new name, so it read the setup file after the change. Processing leaves
    // the update file in place, as the next check shows.
    EXPECT_NE(text.find("Default printer for WP{JS}.SET is JET"), std::string::npos);
    EXPECT_EQ(fake.directory.files.count("usrdef.chg"), 1u);
}

TEST_F(Offering, IgnoresOrDeletesTheFile) {
    // The empty string stands for a console with no key to give, which has the same effect as
    // answering I.
    for (const char* keys : {"I", "i", ""}) {
        EXPECT_EQ(Run({"-"}, keys), 0) << keys;
        EXPECT_EQ(NameIn("WP{JS}.SET"), "LASER") << keys;
        EXPECT_TRUE(fake.console.text.ends_with(std::string(kPrompt) + "\n\n\r")) << keys;
    }
    // The q is passed over and d deletes the file without applying it, so the printer keeps its
    // name.
    EXPECT_EQ(Run({"-"}, "qd"), 0);
    EXPECT_EQ(fake.directory.files.count("usrdef.chg"), 0u);
    EXPECT_EQ(NameIn("WP{JS}.SET"), "LASER");
    // Without a change file there is no offer.
    EXPECT_EQ(Run({"-"}, "p"), 0);
    EXPECT_EQ(fake.console.text.find("USRDEF.CHG"), std::string::npos);
}

TEST_F(Offering, EndsWithStatus255WhenTheAcceptedFileCannotBeOpened) {
    // The file is still listed, so the question is asked, and the failure comes only when it is
    // opened after the P. The run must then end before the mode starts, leaving no USRDEF.DAT
    // behind.
    fake.directory.faults.push_back({"open", 1, "usrdef.chg"});
    EXPECT_EQ(Run({"-c"}, "P"), 255);
    EXPECT_TRUE(
        fake.console.text.ends_with("Making global changes as specified in Update File USRDEF.CHG\n\n\r"
                                    "Error opening Update File USRDEF.CHG.  Aborting.\n\r"));
    EXPECT_EQ(fake.directory.files.count("USRDEF.DAT"), 0u);
}

}  // namespace
}  // namespace usrdef::ops
